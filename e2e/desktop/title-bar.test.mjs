// The window without system decorations, under a real window manager: the
// page's header drags it and maximises it on a double click, the title bar
// commands the page's buttons send act on the window, its border resizes it,
// and the system's button layout reaches the page, also when it changes.
// The window's state is read from the X server (xprop), not from the app.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, test } from 'node:test';
import { startProcess, stopProcess } from '../../scripts/stack.mjs';
import { makeHome, sleep, startDesktop, waitFor } from '../harness/desktop.mjs';

const run = promisify(execFile);
const xdotool = (...args) => run('xdotool', args.map(String));
const xprop = async (...args) => (await run('xprop', args.map(String))).stdout;

let home;
let wm;
let xsettings;
let xsettingsConf;
let app;
let windowId;

const settingsFile = (layout) => `Gtk/DecorationLayout "${layout}"\n`;

before(async () => {
  home = makeHome();
  // The system's settings: a settings daemon as a desktop runs one, so a
  // change reaches running applications.
  xsettingsConf = path.join(home.dir, 'xsettingsd.conf');
  fs.writeFileSync(xsettingsConf, settingsFile('close,minimize,maximize:'));
  xsettings = startProcess('xsettingsd', 'xsettingsd', ['--config', xsettingsConf], { env: home.env });
  wm = startProcess('openbox', 'openbox', ['--sm-disable'], { env: home.env });
  await waitFor(async () => /window id/.test(await xprop('-root', '_NET_SUPPORTING_WM_CHECK').catch(() => '')),
    { what: 'the window manager' });
  app = await startDesktop({ home });
  await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the page' });
  const { stdout } = await xdotool('search', '--sync', '--onlyvisible', '--pid', await app.appPid());
  windowId = stdout.trim().split('\n')[0];
  // What the page hears from its title bar, in order.
  await app.execAsync(`const done = arguments[0];
    window.__titleBar = [];
    const internals = window.__VELVO_INTERNALS__;
    const handler = internals.transformCallback((event) => window.__titleBar.push(event.payload));
    internals.invoke('plugin:event|listen', { event: 'title-bar://state', target: { kind: 'Any' }, handler }).then(() => done());`);
});

after(async () => {
  await xdotool('mouseup', 1).catch(() => {});
  await app?.stop();
  if (wm) await stopProcess(wm, 3000);
  if (xsettings) await stopProcess(xsettings, 3000);
  home?.remove();
});

async function netState() {
  const out = await xprop('-id', windowId, '_NET_WM_STATE');
  return {
    maximized: out.includes('_NET_WM_STATE_MAXIMIZED_VERT') && out.includes('_NET_WM_STATE_MAXIMIZED_HORZ'),
    hidden: out.includes('_NET_WM_STATE_HIDDEN'),
  };
}

const waitState = (want, what) => waitFor(async () => {
  const state = await netState();
  return Object.entries(want).every(([k, v]) => state[k] === v);
}, { what, ms: 10_000 });

const lastHeard = () => app.exec('return window.__titleBar.at(-1) ?? null');

/** Screen position of the right end of an element that nothing covers. */
async function screenPoint(css) {
  const box = await app.exec(`const el = document.querySelector(arguments[0]);
    const r = el.getBoundingClientRect();
    const p = { x: r.right - 20, y: r.top + r.height / 2 };
    return document.elementFromPoint(p.x, p.y) === el ? p : null;`, css);
  assert.ok(box, `nothing covers the right end of ${css}`);
  const origin = await windowOrigin();
  return { x: origin.x + Math.round(box.x), y: origin.y + Math.round(box.y) };
}

async function windowOrigin() {
  const { stdout } = await xdotool('getwindowgeometry', '--shell', windowId);
  const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) };
}

async function pull(from, dx, dy) {
  await xdotool('mousemove', from.x, from.y);
  await xdotool('mousedown', 1);
  await sleep(300);
  for (let step = 1; step <= 5; step++) {
    await xdotool('mousemove', from.x + (dx * step) / 5, from.y + (dy * step) / 5);
    await sleep(80);
  }
  await sleep(300);
  await xdotool('mouseup', 1);
  await sleep(400);
}

test('no system title bar or menu bar: the page fills the window', async () => {
  assert.deepEqual(await app.invoke('plugin:window|is_decorated'), { ok: true, value: false });
  const sizes = await app.exec('return [window.innerWidth, window.innerHeight, window.outerWidth, window.outerHeight]');
  assert.deepEqual(sizes, [1200, 780, 1200, 780]);
  const state = await app.invoke('plugin:title-bar|state');
  assert.deepEqual(state, { ok: true, value: { buttonLayout: 'close,minimize,maximize:', maximized: false, fullscreen: false, focused: true } });
});

test('dragging the header moves the window; a double click on it maximises and restores', async () => {
  const before = await windowOrigin();
  await pull(await screenPoint('#region'), 120, 60);
  const moved = await windowOrigin();
  assert.ok(Math.abs(moved.x - before.x - 120) <= 4 && Math.abs(moved.y - before.y - 60) <= 4,
    JSON.stringify({ before, moved }));

  const header = await screenPoint('#region');
  await xdotool('mousemove', header.x, header.y);
  await xdotool('click', '--repeat', 2, '--delay', 80, 1);
  await waitState({ maximized: true }, 'the double click to maximise');
  await waitFor(async () => (await lastHeard())?.maximized === true, { what: 'the page to hear of it' });
  await sleep(500);
  const again = await screenPoint('#region');
  await xdotool('mousemove', again.x, again.y);
  await xdotool('click', '--repeat', 2, '--delay', 80, 1);
  await waitState({ maximized: false }, 'the second double click to restore');
  await waitFor(async () => (await lastHeard())?.maximized === false, { what: 'the page to hear of it' });
});

test('a change of the button layout in the system settings reaches the running page', async () => {
  fs.writeFileSync(xsettingsConf, settingsFile(':minimize,maximize,close'));
  process.kill(xsettings.child.pid, 'SIGHUP');
  await waitFor(async () => (await lastHeard())?.buttonLayout === ':minimize,maximize,close',
    { what: 'the new layout to reach the page', ms: 10_000 });
  const state = await app.invoke('plugin:title-bar|state');
  assert.equal(state.value.buttonLayout, ':minimize,maximize,close');
});

test('the border resizes the window; the title bar buttons maximise, restore, minimise and close it', async () => {
  const before = await windowOrigin();
  // The bottom-right corner, two pixels inside the window.
  await pull({ x: before.x + before.width - 2, y: before.y + before.height - 2 }, 100, 60);
  const grown = await windowOrigin();
  // The window manager may take the pointer over a step late: the size
  // follows it from there.
  const [dw, dh] = [grown.width - before.width, grown.height - before.height];
  assert.ok(dw >= 70 && dw <= 104 && dh >= 40 && dh <= 64 && grown.x === before.x && grown.y === before.y,
    JSON.stringify({ before, grown }));

  assert.equal((await app.invoke('plugin:title-bar|toggle_maximize')).ok, true);
  await waitState({ maximized: true }, 'maximise');
  assert.equal((await app.invoke('plugin:title-bar|toggle_maximize')).ok, true);
  await waitState({ maximized: false }, 'restore');

  assert.equal((await app.invoke('plugin:title-bar|minimize')).ok, true);
  await waitState({ hidden: true }, 'minimise');
  await xdotool('windowactivate', windowId);
  await waitState({ hidden: false }, 'the window to come back');

  const pid = await app.appPid();
  await app.invoke('plugin:title-bar|close').catch(() => {});
  await waitFor(() => { try { process.kill(pid, 0); return false; } catch { return true; } },
    { what: 'the app to close', ms: 10_000 });
});
