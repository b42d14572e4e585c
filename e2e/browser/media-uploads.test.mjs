// Video and file uploads in Chromium against the real service, two members of
// one note: a video picked in its slot uploads, replaces the slot and plays
// for the other member; a file picked in its slot shows its name and size
// while it uploads, and the other member downloads the very bytes under its name.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as Y from 'yjs';
import { ROOT, idTokenInPage } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';
import { memberApi } from '../harness/member-api.mjs';
import { NoteClient } from '../protocol/note-client.mjs';
import { createNoteIn } from '../protocol/service-client.mjs';

const stack = browserStack();
const { problems, person } = stack;
const { join } = memberApi(() => stack.url);

const content = (page) => page.locator('[data-text-note] [data-slate-editor]');

/** The document update the editor's binding writes for `value` (run where web/'s packages resolve). */
function boundUpdate(value) {
  const script = `
    import { slateNodesToInsertDelta } from '@slate-yjs/core';
    import * as Y from 'yjs';
    let input = '';
    for await (const chunk of process.stdin) input += chunk;
    const doc = new Y.Doc();
    doc.get('content', Y.XmlText).applyDelta(slateNodesToInsertDelta(JSON.parse(input)), { sanitize: false });
    process.stdout.write(Buffer.from(Y.encodeStateAsUpdate(doc)).toString('base64'));`;
  const out = execFileSync(process.execPath, ['--input-type=module', '-e', script], {
    cwd: path.join(ROOT, 'web'), input: JSON.stringify(value), timeout: 30_000,
  });
  return Buffer.from(out.toString(), 'base64');
}

/** Picks `file` in the slot whose prompt is `prompt`. */
async function pickInto(page, prompt, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), content(page).getByText(prompt).click()]);
  await chooser.setFiles(file);
}

describe('video and file uploads in a note shared by two members', () => {
  let ann, bob, notePath;

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    bob = await person('bob@example.com', 'Bob Baker');
    await ann.page.waitForURL((u) => u.pathname.startsWith('/w'));
    const wsId = new URL(ann.page.url()).searchParams.get('w');
    await join(ann, bob, wsId, 'editor');
    // No menu makes video or file slots: the note holds them as stored documents do.
    const owner = { idToken: await idTokenInPage(ann.page) };
    const noteId = await createNoteIn(stack.site.stack, wsId, owner);
    const writer = await NoteClient.open(stack.site.stack.serviceUrl, noteId, owner);
    const update = boundUpdate([
      { type: 'p', id: 'intro', children: [{ text: 'Media' }] },
      { type: 'placeholder', id: 'slot-video', mediaType: 'video', children: [{ text: '' }] },
      { type: 'placeholder', id: 'slot-file', mediaType: 'file', children: [{ text: '' }] },
      { type: 'p', id: 'end', children: [{ text: '' }] },
    ]);
    Y.applyUpdate(writer.doc, update, 'binding');
    const seq = writer.sendUpdate(update);
    await writer.next((m) => m?.t === 'ack' && m.seq === seq, 10_000);
    await writer.close();
    notePath = `/w/n/?w=${wsId}&n=${noteId}`;
    for (const p of [ann, bob]) {
      await p.page.goto(`${stack.url}${notePath}`);
      await content(p.page).getByText('Media').waitFor({ timeout: 60_000 });
    }
  });
  after(async () => {
    for (const p of [ann, bob]) await p?.context.close();
    assert.deepEqual(problems, []);
  });

  test('a video picked in its slot replaces the slot and plays for the other member', async () => {
    // Any bytes with a video type prove the upload and the element.
    const clip = Buffer.from(`not really a video ${Date.now()}`);
    await pickInto(ann.page, 'Add a video', { name: 'clip.webm', mimeType: 'video/webm', buffer: clip });
    const mine = content(ann.page).locator('figure[data-media="video"] video[data-media-video]');
    await mine.waitFor({ timeout: 20_000 });
    assert.equal(await content(ann.page).locator('[data-upload-slot="video"]').count(), 0);

    const seen = content(bob.page).locator('figure[data-media="video"] video[data-media-video]');
    await seen.waitFor({ timeout: 20_000 });
    const src = await seen.getAttribute('src');
    // Whatever address the element plays from, it holds the uploaded bytes.
    const bytes = await bob.page.evaluate(async (address) => [...new Uint8Array(await (await fetch(address)).arrayBuffer())], src);
    assert.deepEqual(Buffer.from(bytes), clip);
  });

  test('a file picked in its slot shows its name and size, and the other member downloads it under its name', async () => {
    const report = Buffer.alloc(3 * 1024 + 100, 'r');
    // The upload is held until its progress has been seen.
    let release;
    const held = new Promise((resolve) => { release = resolve; });
    await ann.page.route('**/v1/uploads/noteFile', async (route) => {
      await held;
      await route.continue();
    });
    await pickInto(ann.page, 'Add a file', { name: 'Q3 report.pdf', mimeType: 'application/pdf', buffer: report });
    const progress = content(ann.page).locator('[data-upload-slot="file"] [data-upload-progress]');
    await progress.getByText('Q3 report.pdf').waitFor();
    await progress.getByText('3 KB', { exact: true }).waitFor();
    await progress.getByText(/^\d+%$/).waitFor();
    release();
    await content(ann.page).locator('figure[data-media="file"]').getByText('Q3 report.pdf').waitFor({ timeout: 20_000 });
    await ann.page.unroute('**/v1/uploads/noteFile');

    const file = content(bob.page).locator('figure[data-media="file"]').getByText('Q3 report.pdf', { exact: true });
    await file.waitFor({ timeout: 20_000 });
    const [download] = await Promise.all([bob.page.waitForEvent('download'), file.click()]);
    assert.equal(download.suggestedFilename(), 'Q3 report.pdf');
    const saved = await download.path();
    assert.deepEqual(fs.readFileSync(saved), report);
  });
});
