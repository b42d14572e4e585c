// Markdown export in Chromium against the real service: a text note exported
// through the palette reads back, through the app's own markdown reader (a
// paste), into the same document; a workspace exported from its settings is a
// zip with every note in its folder and the images bundled.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import * as Y from 'yjs';
import { idTokenInPage } from '../harness/index.mjs';
import { browserStack } from '../harness/browser-stack.mjs';
import { NoteClient } from '../protocol/note-client.mjs';

const stack = browserStack();
const { problems, person } = stack;

const content = (page) => page.locator('[data-text-note] [data-slate-editor]');
const row = (page, title) => page.locator('[data-note-row]', { hasText: title });
const folderHeader = (page, label) => page.locator('[data-folder-group]', { hasText: label });

/** The files of a zip archive by name (stored and deflated entries). */
function unzip(bytes) {
  let end = bytes.length - 22;
  while (end >= 0 && bytes.readUInt32LE(end) !== 0x06054b50) end--;
  assert.ok(end >= 0, 'the archive has an end record');
  const count = bytes.readUInt16LE(end + 10);
  let at = bytes.readUInt32LE(end + 16);
  const files = {};
  for (let i = 0; i < count; i++) {
    assert.equal(bytes.readUInt32LE(at), 0x02014b50, 'a central directory entry');
    const method = bytes.readUInt16LE(at + 10);
    const size = bytes.readUInt32LE(at + 20);
    const nameLength = bytes.readUInt16LE(at + 28);
    const extra = bytes.readUInt16LE(at + 30);
    const comment = bytes.readUInt16LE(at + 32);
    const local = bytes.readUInt32LE(at + 42);
    const name = bytes.subarray(at + 46, at + 46 + nameLength).toString('utf8');
    const dataAt = local + 30 + bytes.readUInt16LE(local + 26) + bytes.readUInt16LE(local + 28);
    const raw = bytes.subarray(dataAt, dataAt + size);
    files[name] = method === 0 ? raw : zlib.inflateRawSync(raw);
    at += 46 + nameLength + extra + comment;
  }
  return files;
}

/** A note's blocks as stored, without their ids. */
function blocksOf(doc) {
  const read = (xml) => xml.toDelta().map((op) => {
    if (typeof op.insert === 'string') return { text: op.insert, ...(op.attributes ?? {}) };
    const { id: _id, ...attrs } = op.insert.getAttributes();
    return { ...attrs, children: read(op.insert) };
  });
  return read(doc.get('content', Y.XmlText));
}

async function noteBlocks(page, noteId) {
  const client = await NoteClient.open(stack.url, noteId, { idToken: await idTokenInPage(page) }, { canWrite: false });
  try {
    return blocksOf(client.doc);
  } finally {
    await client.close();
  }
}

async function paste(page, text) {
  await content(page).click();
  await page.evaluate((t) => {
    const el = document.querySelector('[data-text-note] [data-slate-editor]');
    const data = new DataTransfer();
    data.setData('text/plain', t);
    el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

async function newNote(page) {
  const before = new URL(page.url()).searchParams.get('n');
  await page.getByRole('button', { name: 'New…' }).click();
  await page.getByRole('menuitem', { name: 'Note' }).click();
  await page.waitForURL((u) => u.pathname === '/w/n/' && u.searchParams.get('n') && u.searchParams.get('n') !== before);
  await page.waitForFunction(() => document.querySelector('input[aria-label="Note title"]')?.value === '');
  await content(page).waitFor();
  return new URL(page.url()).searchParams.get('n');
}

async function nameNote(page, title) {
  await page.getByLabel('Note title').fill(title);
  await page.getByLabel('Note title').press('Enter');
  await row(page, title).waitFor();
}

/** Runs the export dialog with the given image choice and gives the saved file's name and bytes. */
async function exportThrough(page, images) {
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  if (images) await dialog.getByLabel(images).check();
  const [download] = await Promise.all([page.waitForEvent('download'), dialog.getByRole('button', { name: 'Export' }).click()]);
  await dialog.waitFor({ state: 'detached' });
  return { name: download.suggestedFilename(), bytes: fs.readFileSync(await download.path()) };
}

describe('markdown export', () => {
  let ann, imageUrl;
  const ids = {};

  before(async () => {
    ann = await person('ann@example.com', 'Ann Archer');
    imageUrl = `${stack.url}/icon`;
  });
  after(async () => {
    await ann?.context.close();
    assert.deepEqual(problems, []);
  });

  test('a text note exports to markdown that reads back into the same document', async () => {
    const { page } = ann;
    const source = [
      '# Plans', '', 'Some **bold**, _italic_ and `code` words.', '', '## Lists', '',
      '* one', '  * nested', '* two', '', '1. first', '2. second', '', '* [ ] open', '* [x] done', '',
      '| Name | Qty |', '| --- | --- |', '| apples | 3 |', '| pears | 5 |', '',
      '```js', 'const x = 1;', '```', '', '$$', 'E = mc^2', '$$', '', 'Inline $a^2$ maths.', '',
      `![a square](${imageUrl})`, '',
    ].join('\n');
    ids.original = await newNote(page);
    await paste(page, source);
    await content(page).locator('table').waitFor();
    await nameNote(page, 'Plans: Q3');

    await page.keyboard.press('Control+p');
    await page.getByPlaceholder('Search notes and actions').fill('Export to markdown');
    await page.locator('[data-palette] [cmdk-item]', { hasText: 'Export to markdown' }).click();
    const { name, bytes } = await exportThrough(page, 'Link images to their web addresses');
    assert.equal(name, 'Plans- Q3.md');
    const markdown = bytes.toString('utf8');
    for (const part of ['# Plans', '* [x] done', '| apples | 3', '```js', '$$\nE = mc^2\n$$', '$a^2$', `![a square](${imageUrl})`]) {
      assert.ok(markdown.includes(part), `the markdown has ${JSON.stringify(part)}:\n${markdown}`);
    }

    ids.copy = await newNote(page);
    await paste(page, markdown);
    await content(page).locator('table').waitFor();
    const expected = await noteBlocks(page, ids.original);
    assert.ok(expected.some((b) => b.type === 'equation') && expected.some((b) => b.type === 'img') && expected.some((b) => b.type === 'code_block'));
    const deadline = Date.now() + 20_000;
    let copy;
    do {
      copy = await noteBlocks(page, ids.copy);
      if (JSON.stringify(copy) === JSON.stringify(expected)) break;
      await page.waitForTimeout(250);
    } while (Date.now() < deadline);
    assert.deepEqual(copy, expected);
  });

  test('a workspace exports from its settings as a zip with every note in its folder', async () => {
    const { page } = ann;
    await page.getByRole('button', { name: 'New…' }).click();
    await page.getByRole('menuitem', { name: 'Folder' }).click();
    const newFolder = page.getByRole('dialog', { name: 'New folder' });
    await newFolder.getByLabel('Name').fill('Projects');
    await newFolder.getByRole('button', { name: 'Create folder' }).click();
    await folderHeader(page, 'Projects').waitFor();
    await page.getByRole('button', { name: 'Actions for Projects' }).click();
    await page.getByRole('menuitem', { name: 'New to-do list here' }).click();
    await page.waitForURL((u) => u.searchParams.get('n') && !Object.values(ids).includes(u.searchParams.get('n')));
    await page.getByLabel('Note title').waitFor();
    ids.chores = new URL(page.url()).searchParams.get('n');
    await page.getByLabel('Note title').fill('Chores');
    await page.getByLabel('Note title').press('Enter');
    await row(page, 'Chores').waitFor();
    const tasks = await NoteClient.open(stack.url, ids.chores, { idToken: await idTokenInPage(page) });
    const taskSeq = tasks.edit((doc) => {
      [['t1', 'Buy milk', 'todo', 0, 'a0'], ['t2', 'Call *Bob*', 'complete', 1, 'a1']].forEach(([id, title, status, depth, pos]) => {
        const task = new Y.Map();
        doc.getMap('todoTasks').set(id, task);
        for (const [k, v] of Object.entries({ title, status, depth, pos, createdAt: 1, updatedAt: 1 })) task.set(k, v);
      });
    });
    await tasks.next((m) => m?.t === 'ack' && m.seq === taskSeq);
    await tasks.close();
    const chores = '- [ ] Buy milk\n  - [x] Call \\*Bob\\*\n';
    await page.getByText('Buy milk').waitFor();
    await row(page, 'Chores').hover();
    await page.getByRole('button', { name: 'Actions for Chores' }).click();
    await page.getByRole('menuitem', { name: 'Export to markdown…' }).click();
    const single = await exportThrough(page);
    assert.equal(single.name, 'Chores.md');
    assert.equal(single.bytes.toString('utf8'), chores);

    await page.getByRole('button', { name: 'Actions for Projects' }).click();
    await page.getByRole('menuitem', { name: 'New drawing here' }).click();
    await page.waitForURL((u) => u.searchParams.get('n') && !Object.values(ids).includes(u.searchParams.get('n')));
    await page.locator('[data-drawing]').waitFor();
    ids.drawing = new URL(page.url()).searchParams.get('n');
    await page.getByLabel('Note title').fill('Sketch');
    await page.getByLabel('Note title').press('Enter');
    await row(page, 'Sketch').waitFor();
    const writer = await NoteClient.open(stack.url, ids.drawing, { idToken: await idTokenInPage(page) });
    const seq = writer.edit((doc) => doc.getMap('drawElements').set('rect-1', {
      id: 'rect-1', type: 'rectangle', x: 10, y: 20, width: 120, height: 80, angle: 0, strokeColor: '#1e1e1e',
      backgroundColor: '#a5d8ff', fillStyle: 'solid', strokeWidth: 2, strokeStyle: 'solid', roughness: 0, opacity: 100,
      groupIds: [], frameId: null, roundness: null, seed: 7, version: 2, versionNonce: 11, isDeleted: false,
      boundElements: null, updated: 1, link: null, locked: false, index: 'a0',
    }));
    await writer.next((m) => m?.t === 'ack' && m.seq === seq);
    await writer.close();
    await row(page, 'Plans: Q3').first().click({ button: 'right' });
    await page.getByRole('menuitemcheckbox', { name: 'Projects' }).click();
    await folderHeader(page, 'Projects').getByText('3', { exact: true }).waitFor();

    await page.keyboard.press('Control+p');
    await page.getByPlaceholder('Search notes and actions').fill('Workspace settings');
    await page.locator('[data-palette] [cmdk-item]', { hasText: 'Workspace settings' }).click();
    await page.getByRole('region', { name: 'Export' }).getByRole('button', { name: 'Export to markdown' }).click();
    const { name, bytes } = await exportThrough(page, 'Bundle images in a zip with an images folder');
    assert.match(name, /\.zip$/);
    const files = unzip(bytes);
    const names = Object.keys(files).sort();
    assert.deepEqual(names.filter((n) => n.endsWith('.md')), ['Projects/Chores.md', 'Projects/Plans- Q3.md', 'Untitled.md']);
    assert.deepEqual(names.filter((n) => n.startsWith('images/')), ['images/icon.svg']);
    const plans = files['Projects/Plans- Q3.md'].toString('utf8');
    assert.ok(plans.includes('![a square](../images/icon.svg)'), plans);
    assert.ok(plans.includes('| apples | 3'), plans);
    assert.equal(files['images/icon.svg'].toString('utf8'), await (await fetch(imageUrl)).text());
    assert.match(files['Untitled.md'].toString('utf8'), /\| pears +\| 5 +\|/);
    assert.equal(files['Projects/Chores.md'].toString('utf8'), chores);
    assert.deepEqual(names.filter((n) => n.startsWith('Projects/Sketch')), ['Projects/Sketch.excalidraw', 'Projects/Sketch.png']);
    assert.deepEqual([...files['Projects/Sketch.png'].subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const scene = JSON.parse(files['Projects/Sketch.excalidraw'].toString('utf8'));
    assert.equal(scene.type, 'excalidraw');
    assert.deepEqual(scene.elements.map((e) => [e.id, e.type, e.width, e.height]), [['rect-1', 'rectangle', 120, 80]]);
  });
});
