// The shell's save command, in the real executable: the file is written whole
// at the place the save dialog answered, never at one the page names. Most
// cases answer the dialog through SCRIBBIX_TEST_SAVE_PATH (a path, or empty to
// cancel), which the shell honours in place of showing it; the last drives
// GTK's real dialog with xdotool.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { startDesktop, waitFor } from '../harness/index.mjs';

const SAVE = 'plugin:dialog|save_file';
const base64 = (text) => Buffer.from(text).toString('base64');
let dir;

before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'scribbix-save-'));
});
after(() => {
  fs.rmSync(dir, { recursive: true, force: true });
});

/** Runs `fn` with an app whose save dialog answers `answer`. */
async function withApp(answer, fn) {
  const previous = process.env.SCRIBBIX_TEST_SAVE_PATH;
  process.env.SCRIBBIX_TEST_SAVE_PATH = answer;
  let app;
  try {
    app = await startDesktop();
    await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the landing page' });
    await fn(app);
  } finally {
    await app?.stop();
    if (previous === undefined) delete process.env.SCRIBBIX_TEST_SAVE_PATH;
    else process.env.SCRIBBIX_TEST_SAVE_PATH = previous;
  }
}

test('the bytes are written at the chosen path; the page names no path; bad data writes nothing', async () => {
  const chosen = path.join(dir, 'chosen.zip');
  const bytes = Buffer.from([0x50, 0x4b, 0x03, 0x04, 0x00, 0xff, 0x0a, 0x0d]);
  await withApp(chosen, async (app) => {
    const saved = await app.invoke(SAVE, { defaultName: '../../escape.zip', path: path.join(dir, 'named-by-page.zip'), data: bytes.toString('base64') });
    assert.deepEqual(saved, { ok: true, value: chosen });
    assert.deepEqual(fs.readFileSync(chosen), bytes);

    const again = await app.invoke(SAVE, { defaultName: 'x.md', data: base64('# Replaced\n') });
    assert.deepEqual(again, { ok: true, value: chosen });
    assert.equal(fs.readFileSync(chosen, 'utf8'), '# Replaced\n');

    for (const args of [{ defaultName: 'x.md' }, { data: '***' }, { data: 42 }, { data: base64('x'), defaultName: 7 }]) {
      const refused = await app.invoke(SAVE, args);
      assert.equal(refused.ok, false, JSON.stringify(args));
    }
    assert.equal(fs.readFileSync(chosen, 'utf8'), '# Replaced\n');
    assert.deepEqual(fs.readdirSync(dir), ['chosen.zip'], 'nothing else was written');
  });
});

test('a cancelled dialog writes nothing and answers null', async () => {
  await withApp('', async (app) => {
    assert.deepEqual(await app.invoke(SAVE, { defaultName: 'x.md', data: base64('x') }), { ok: true, value: null });
  });
  assert.deepEqual(fs.readdirSync(dir).filter((n) => n !== 'chosen.zip'), []);
});

test('without the test setting the real save dialog asks; the typed path is the one written', async () => {
  const { execFile } = await import('node:child_process');
  const { promisify } = await import('node:util');
  const xdotool = async (...args) => (await promisify(execFile)('xdotool', args.map(String))).stdout.trim();
  const typed = path.join(dir, 'typed.md');
  const previous = process.env.SCRIBBIX_TEST_SAVE_PATH;
  delete process.env.SCRIBBIX_TEST_SAVE_PATH;
  let app;
  try {
    app = await startDesktop();
    await waitFor(() => app.exec('return document.readyState === "complete"'), { what: 'the landing page' });
    const answer = app.invoke(SAVE, { defaultName: 'Plans.md', data: base64('# Typed\n') });
    const dialog = await waitFor(async () => (await xdotool('search', '--onlyvisible', '--name', '^Export$').catch(() => '')).split('\n')[0],
      { what: 'the save dialog' });
    await xdotool('windowactivate', '--sync', dialog).catch(() => xdotool('windowfocus', '--sync', dialog));
    // The name field holds the suggested name, selected; a whole path typed there is taken as the place.
    await xdotool('key', '--clearmodifiers', 'ctrl+a');
    await xdotool('type', '--delay', 20, typed);
    await xdotool('key', 'Return');
    assert.deepEqual(await answer, { ok: true, value: typed });
    assert.equal(fs.readFileSync(typed, 'utf8'), '# Typed\n');
  } finally {
    await app?.stop();
    if (previous !== undefined) process.env.SCRIBBIX_TEST_SAVE_PATH = previous;
  }
});
