// Export contents: names from titles, the to-do list as a task list, and the
// archives read back.
import { strFromU8 } from 'fflate';
import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { valueFromDoc } from '../sync/content';
import { tasksMap } from '../todo/tasks';
import { deserialize } from '../editor/markdown';
import { headlessEditor } from '../editor/testing';
import { NameTable, safeBaseName } from './fileNames';
import { exportNote, exportWorkspace, todoMarkdownOf } from './exportNotes';
import { readZip } from './zip';

describe('file names from titles', () => {
  it.each([
    ['Plan', 'Plan'],
    ['', 'Untitled'],
    ['   ', 'Untitled'],
    ['../../etc/passwd', '-..-etc-passwd'],
    ['a/b\\c:d*e?f"g<h>i|j', 'a-b-c-d-e-f-g-h-i-j'],
    ['.hidden', 'hidden'],
    ['..', 'Untitled'],
    ['trailing dots...', 'trailing dots'],
    ['tab\there\nnewline', 'tab here newline'],
    ['CON', 'CON_'],
    ['lpt1.txt', 'lpt1.txt_'],
    ['x'.repeat(300), 'x'.repeat(100)],
    ['Café', 'Café'],
  ])('%j → %j', (title, name) => {
    expect(safeBaseName(title)).toBe(name);
  });

  it('keeps names unique in a folder, ignoring case, and groups share a stem', () => {
    const table = new NameTable();
    expect([table.take('Plan', '.md'), table.take('plan', '.md'), table.take('Plan', '.md'), table.take('', '.md'), table.take('  ', '.md')])
      .toEqual(['Plan.md', 'plan (2).md', 'Plan (3).md', 'Untitled.md', 'Untitled (2).md']);
    expect(table.takeGroup('Plan', ['.png', '.md'])).toBe('Plan (4)');
    expect(table.take('Plan (4)', '.png')).toBe('Plan (4) (2).png');
  });
});

function todoDoc(rows: Array<{ title: string; status: string; depth: number; notes?: string }>): Y.Doc {
  const doc = new Y.Doc();
  rows.forEach((row, i) => {
    const task = new Y.Map<unknown>();
    tasksMap(doc).set(`t${i}`, task);
    task.set('title', row.title);
    task.set('status', row.status);
    task.set('depth', row.depth);
    task.set('pos', `a${i}`);
    if (row.notes) {
      const fragment = new Y.XmlFragment();
      task.set('notes', fragment);
      const paragraph = new Y.XmlElement('paragraph');
      fragment.insert(0, [paragraph]);
      paragraph.insert(0, [new Y.XmlText(row.notes)]);
    }
  });
  return doc;
}

describe('to-do list as markdown', () => {
  it('nests by depth, checks done tasks, escapes titles and keeps descriptions', () => {
    const doc = todoDoc([
      { title: 'Ship *it*', status: 'todo', depth: 0, notes: 'before Friday' },
      { title: 'Write [notes]', status: 'complete', depth: 1 },
      { title: '1. numbered', status: 'released', depth: 2 },
      { title: 'Review', status: 'in_progress', depth: 0 },
    ]);
    expect(todoMarkdownOf(doc)).toBe([
      '- [ ] Ship \\*it\\*',
      '',
      '  before Friday',
      '',
      '  - [x] Write \\[notes\\]',
      '    - [x] 1\\. numbered',
      '- [ ] Review',
      '',
    ].join('\n'));
  });

  it('reads back as the same tasks through the markdown reader', () => {
    const doc = todoDoc([{ title: 'a_b', status: 'todo', depth: 0 }, { title: 'c', status: 'complete', depth: 1 }]);
    const back = deserialize(headlessEditor(), todoMarkdownOf(doc));
    expect(back.map((b) => [b.listStyleType, b.checked, b.indent, (b as { children: Array<{ text: string }> }).children[0].text]))
      .toEqual([['todo', false, 1, 'a_b'], ['todo', true, 2, 'c']]);
  });
});

/** A text note's document holding the given blocks. */
function textDoc(blocks: unknown[]): Y.Doc {
  const doc = new Y.Doc();
  const content = doc.get('content', Y.XmlText);
  blocks.forEach((block, i) => {
    const { children, ...attrs } = block as { children: Array<{ text: string }> } & Record<string, unknown>;
    const el = new Y.XmlText();
    content.insertEmbed(i, el, {});
    for (const [k, v] of Object.entries(attrs)) el.setAttribute(k, v as string);
    el.insert(0, children.map((c) => c.text).join(''));
  });
  return doc;
}

const image = (url: string) => ({ type: 'img', url, children: [{ text: '' }] });
const para = (text: string) => ({ type: 'p', children: [{ text }] });
const fakeFetch = (async (url: string) => new Response(new Uint8Array([1, 2, 3]), {
  status: url.includes('missing') ? 404 : 200, headers: { 'content-type': 'image/png' },
})) as unknown as typeof fetch;

describe('archives', () => {
  it('a text note with links is one markdown file with absolute image addresses', async () => {
    const doc = textDoc([para('hello'), image('https://media.example/v1/media/abc.png')]);
    expect(valueFromDoc(doc)).toHaveLength(2);
    const { file } = await exportNote({ id: 'n', title: 'My: note', type: 'text' }, doc, { images: 'links' });
    expect(file.name).toBe('My- note.md');
    expect(new TextDecoder().decode(file.bytes)).toBe('hello\n\n![](https://media.example/v1/media/abc.png)\n');
  });

  it('a workspace holds each note in its folder, images bundled once, missing images left as links', async () => {
    const docs: Record<string, () => Y.Doc> = {
      a: () => textDoc([para('top'), image('https://m.example/v1/media/cat.png')]),
      b: () => textDoc([image('https://m.example/v1/media/cat.png'), image('https://m.example/missing.png')]),
      c: () => todoDoc([{ title: 'task', status: 'todo', depth: 0 }]),
      d: () => textDoc([para('same title')]),
    };
    const notes = [
      { id: 'a', title: 'Top', type: 'text' as const, folderId: '' },
      { id: 'b', title: 'In folder', type: 'text' as const, folderId: 'f1' },
      { id: 'c', title: '', type: 'todo' as const, folderId: 'f1' },
      { id: 'd', title: 'in folder', type: 'text' as const, folderId: 'f1' },
    ];
    const folders = [{ id: 'f1', label: 'Work/Home', order: 1 }, { id: 'f2', label: 'images', order: 2 }];
    const done: number[] = [];
    const report = await exportWorkspace('Team: one', notes, folders, async (id) => docs[id](), { images: 'bundle', fetchImpl: fakeFetch },
      (n) => done.push(n));
    expect(report.file.name).toBe('Team- one.zip');
    expect(report.missingImages).toBe(1);
    expect(done.sort()).toEqual([1, 2, 3, 4]);
    const files = readZip(report.file.bytes);
    expect(Object.keys(files).sort()).toEqual([
      'Top.md', 'Work-Home/In folder.md', 'Work-Home/Untitled.md', 'Work-Home/in folder (2).md', 'images (2)/', 'images/cat.png',
    ]);
    expect(strFromU8(files['Top.md'])).toBe('top\n\n![](images/cat.png)\n');
    expect(strFromU8(files['Work-Home/In folder.md'])).toBe('![](../images/cat.png)\n\n![](https://m.example/missing.png)\n');
    expect(strFromU8(files['Work-Home/Untitled.md'])).toBe('- [ ] task\n');
    expect([...files['images/cat.png']]).toEqual([1, 2, 3]);
  });
});

describe('bundled image names', () => {
  it.each([
    ['https://m.example/a/photo.jpg', 'image/jpeg', [0xff, 0xd8, 0xff], 'images/photo.jpg'],
    ['https://m.example/v1/media/k3y', 'application/octet-stream', [0x89, 0x50, 0x4e, 0x47], 'images/k3y.png'],
    ['https://m.example/icon', '', [...new TextEncoder().encode('<?xml version="1.0"?>\n<svg xmlns="x"/>')], 'images/icon.svg'],
    ['https://m.example/../../x.gif', 'text/plain', [0x47, 0x49, 0x46, 0x38], 'images/x.gif'],
    ['https://m.example/blob', 'text/plain', [1, 2], 'images/blob.img'],
  ])('%s (%s)', async (url, type, bytes, path) => {
    const { ImageBundle } = await import('./images');
    const bundle = new ImageBundle('images', (async () => new Response(new Uint8Array(bytes), { headers: type ? { 'content-type': type } : {} })) as unknown as typeof fetch);
    expect(await bundle.add(url)).toBe(path);
    expect(await bundle.add(url)).toBe(path);
    expect(bundle.entries).toHaveLength(1);
  });
});
