// Window dragging with the real pointer of the X server (xdotool): a press
// on the drag region moves the window with the pointer until release; a
// press on a button inside it moves nothing.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { startDesktop, waitFor } from '../harness/desktop.mjs';

const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args.map(String));
let app;

before(async () => {
  app = await startDesktop();
  await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the page' });
  await app.setWindowRect({ x: 100, y: 100 });
});

after(async () => {
  await xdotool('mouseup', 1).catch(() => {});
  await app?.stop();
});

/** Screen position of a point of the element that no child covers (its right end). */
async function screenPoint(css) {
  const box = await app.exec(`const el = document.querySelector(arguments[0]);
    const r = el.getBoundingClientRect();
    const p = { x: r.right - 8, y: r.top + r.height / 2 };
    return document.elementFromPoint(p.x, p.y) === el ? p : null;`, css);
  assert.ok(box, `nothing covers the right end of ${css}`);
  const { stdout } = await xdotool('getwindowgeometry', '--shell', (await windowId()));
  const geometry = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  // Where the web view sits inside the window (at its top: there is no menu bar).
  const offset = await app.exec('return window.outerHeight - window.innerHeight');
  return { x: Number(geometry.X) + Math.round(box.x), y: Number(geometry.Y) + offset + Math.round(box.y) };
}

let cachedId;
async function windowId() {
  if (!cachedId) {
    const { stdout } = await xdotool('search', '--sync', '--onlyvisible', '--pid', await app.appPid());
    cachedId = stdout.trim().split('\n')[0];
  }
  return cachedId;
}

async function dragFrom(css, dx, dy) {
  const from = await screenPoint(css);
  const before = await app.windowRect();
  await xdotool('mousemove', from.x, from.y);
  await xdotool('mousedown', 1);
  await new Promise((r) => setTimeout(r, 300));
  for (let step = 1; step <= 5; step++) {
    await xdotool('mousemove', from.x + (dx * step) / 5, from.y + (dy * step) / 5);
    await new Promise((r) => setTimeout(r, 60));
  }
  await xdotool('mouseup', 1);
  await new Promise((r) => setTimeout(r, 300));
  const afterRect = await app.windowRect();
  return { dx: afterRect.x - before.x, dy: afterRect.y - before.y };
}

test('the drag region moves the window with the pointer; a button in it does not', async () => {
  const moved = await dragFrom('#region', 120, 60);
  assert.ok(Math.abs(moved.dx - 120) <= 4 && Math.abs(moved.dy - 60) <= 4, JSON.stringify(moved));
  // After the release the window stays where it is.
  const rest = await app.windowRect();
  await xdotool('mousemove_relative', '--', 50, 50);
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(await app.windowRect(), rest);

  assert.deepEqual(await dragFrom('#region-button', 120, 60), { dx: 0, dy: 0 });
});
