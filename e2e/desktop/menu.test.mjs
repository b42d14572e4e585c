// The standard menu's shortcuts, pressed as real keys on the X server
// (xdotool): the Edit commands in a text field of the page, and Quit.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { test } from 'node:test';
import { startDesktop, waitFor } from '../harness/desktop.mjs';

const run = promisify(execFile);

test('undo, redo, cut, copy, paste and select all work in a text field; the page sees keys first; Quit ends the app', async () => {
  const app = await startDesktop();
  try {
    await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the page' });
    const pid = await app.appPid();
    const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)]);
    const windowId = stdout.trim().split('\n')[0];
    await run('xdotool', ['windowfocus', '--sync', windowId]);
    const press = async (...chords) => {
      for (const chord of chords) await run('xdotool', ['key', '--clearmodifiers', chord]);
      await new Promise((r) => setTimeout(r, 200));
    };

    await app.click(await app.element('#field'));
    const field = () => app.exec('return document.getElementById("field").value');
    await run('xdotool', ['type', 'hello']);
    await waitFor(async () => (await field()) === 'hello', { what: 'the typing' });

    await press('ctrl+a', 'ctrl+x');
    await waitFor(async () => (await field()) === '', { what: 'select all and cut' });
    await press('ctrl+v', 'ctrl+v');
    await waitFor(async () => (await field()) === 'hellohello', { what: 'paste' });
    await press('ctrl+z');
    await waitFor(async () => (await field()) === 'hello', { what: 'undo' });
    await press('ctrl+shift+z');
    await waitFor(async () => (await field()) === 'hellohello', { what: 'redo' });
    await press('ctrl+a', 'ctrl+c', 'End', 'ctrl+v');
    await waitFor(async () => (await field()) === 'hellohellohellohello', { what: 'copy' });

    // A shortcut the page handles itself never reaches the menu.
    await app.exec(`document.addEventListener('keydown', (e) => {
      if (e.ctrlKey && e.key === 'z') { e.preventDefault(); window.__pageUndo = (window.__pageUndo || 0) + 1; }
    });`);
    await press('ctrl+z');
    assert.equal(await app.exec('return window.__pageUndo'), 1);
    assert.equal(await field(), 'hellohellohellohello');
    // A key that neither the page nor the menu takes reaches the page once.
    await app.exec(`window.__f6 = 0; document.addEventListener('keydown', (e) => { if (e.key === 'F6') window.__f6++; });`);
    await press('F6');
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.exec('return window.__f6'), 1);

    await press('ctrl+q');
    await waitFor(() => { try { process.kill(pid, 0); return false; } catch { return true; } },
      { what: 'the app to quit', ms: 10_000 });
  } finally {
    await app.stop();
  }
});
