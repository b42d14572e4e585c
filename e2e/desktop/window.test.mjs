// The window and the storage of its pages: size limits, the real export on
// the app origin, and local storage and IndexedDB kept across a restart.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { startDesktop, makeHome, waitFor, DESKTOP_APP, DESKTOP_TEST_APP } from '../harness/desktop.mjs';

const loaded = (app) => waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the page' });

test('localStorage and IndexedDB survive a restart', async () => {
  const home = makeHome();
  try {
    const first = await startDesktop({ home });
    try {
      await loaded(first);
      const stored = await first.execAsync(`const done = arguments[0];
        localStorage.setItem('memoquay-test', 'kept');
        const open = indexedDB.open('desktop-test', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('notes');
        open.onsuccess = () => {
          const tx = open.result.transaction('notes', 'readwrite');
          tx.objectStore('notes').put({ title: 'kept note' }, 'n1');
          tx.oncomplete = () => { open.result.close(); done('stored'); };
          tx.onerror = () => done('failed: ' + tx.error);
        };
        open.onerror = () => done('failed: ' + open.error);`);
      assert.equal(stored, 'stored');
      // Quit as a user does: closing the window ends the app.
      const pid = await first.appPid();
      await first.closeWindow().catch(() => {});
      await waitFor(() => { try { process.kill(pid, 0); return false; } catch { return true; } }, { what: 'the app to quit' });
    } finally {
      await first.stop();
    }
    const second = await startDesktop({ home });
    try {
      await loaded(second);
      const read = await second.execAsync(`const done = arguments[0];
        const open = indexedDB.open('desktop-test', 1);
        open.onsuccess = () => {
          const get = open.result.transaction('notes').objectStore('notes').get('n1');
          get.onsuccess = () => done({ local: localStorage.getItem('memoquay-test'), note: get.result ?? null });
        };
        open.onerror = () => done({ error: String(open.error) });`);
      assert.deepEqual(read, { local: 'kept', note: { title: 'kept note' } });
    } finally {
      await second.stop();
    }
  } finally {
    home.remove();
  }
});

test('the page opens at 1200 x 780 and cannot be made smaller than 720 x 480', async () => {
  const app = await startDesktop();
  try {
    await loaded(app);
    const inner = () => app.exec('return [window.innerWidth, window.innerHeight]');
    assert.deepEqual(await inner(), [1200, 780]);
    await app.setWindowRect({ width: 300, height: 200 });
    await new Promise((r) => setTimeout(r, 300));
    const [width, height] = await inner();
    assert.ok(width === 720 && height === 480, `${width} x ${height}`);
    assert.deepEqual(await app.invoke('plugin:window|is_resizable'), { ok: true, value: true });
  } finally {
    await app.stop();
  }
});

test('the real app serves the web export from the bare app origin', { skip: !fs.existsSync(DESKTOP_APP) && 'build/shell/scribbix is not built' }, async () => {
  const app = await startDesktop({ app: DESKTOP_APP });
  try {
    await loaded(app);
    const page = await app.exec(`return {
      href: location.href, pathname: location.pathname,
      velvo: document.documentElement.classList.contains('velvo'),
      scripts: document.querySelectorAll('script[type=module]').length,
    }`);
    assert.equal(page.href, 'velvo://localhost/');
    assert.equal(page.pathname, '/');
    assert.equal(page.velvo, true);
    // The module script and its style sheet came through the scheme handler.
    await waitFor(() => app.exec('return document.getElementById("root")?.childElementCount > 0'),
      { what: 'the interface to render', ms: 20_000 });
  } finally {
    await app.stop();
  }
});

test('without a display the app stops at once with status 101 and one line on standard error', async () => {
  const { spawnSync } = await import('node:child_process');
  const home = makeHome();
  try {
    const env = { ...process.env, ...home.env };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const result = spawnSync(DESKTOP_TEST_APP, [], { env, encoding: 'utf8', timeout: 20_000 });
    assert.equal(result.status, 101);
    assert.match(result.stderr, /^error while running the application: cannot open display/m);
  } finally {
    home.remove();
  }
});
