// The description editor against its shared fragment: two people's edits
// merge, and the character limit holds locally without ever refusing what a
// collaborator wrote.
import type { Editor } from '@tiptap/core';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { createTask, ensureNotesFragment } from '../tasks';
import { DESCRIPTION_LIMIT, DescriptionEditor } from './DescriptionEditor';
import { safeLinkHref } from './DescriptionLinks';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
afterEach(() => {
  act(() => roots.splice(0).forEach((r) => r.unmount()));
  document.body.innerHTML = '';
});

const tick = () => act(() => new Promise<void>((r) => setTimeout(r, 0)));

/** A device: its document, the editor on the task's description and what the editor reports. */
async function mount(doc: Y.Doc, taskId: string, editable = true) {
  const fragment = ensureNotesFragment(doc, 'test', taskId)!;
  const host = document.body.appendChild(document.createElement('div'));
  const root = createRoot(host);
  roots.push(root);
  const seen = { editor: null as Editor | null, count: -1, local: 0 };
  act(() => root.render(
    <DescriptionEditor fragment={fragment} editable={editable}
      onEditor={(e) => { seen.editor = e; }} onCount={(n) => { seen.count = n; }} onLocalChange={() => { seen.local++; }} />,
  ));
  await tick();
  return { ...seen, get editor() { return seen.editor!; }, get count() { return seen.count; }, get local() { return seen.local; }, fragment, host };
}

/** Two documents that pass their updates to each other while connected. */
function pair() {
  const a = new Y.Doc();
  const b = new Y.Doc();
  let connected = true;
  const pending: Array<[Y.Doc, Uint8Array]> = [];
  const relay = (to: Y.Doc) => (update: Uint8Array, origin: unknown) => {
    if (origin === 'remote') return;
    if (connected) Y.applyUpdate(to, update, 'remote');
    else pending.push([to, update]);
  };
  a.on('update', relay(b));
  b.on('update', relay(a));
  return {
    a, b,
    offline: () => { connected = false; },
    online: () => act(() => { connected = true; for (const [to, u] of pending.splice(0)) Y.applyUpdate(to, u, 'remote'); }),
  };
}

const typeAt = (editor: Editor, pos: number | 'end', text: string) =>
  act(() => { editor.chain().focus(pos).insertContent(text).run(); });

describe('DescriptionEditor', () => {
  it('merges two people\'s edits of one description, live and after being apart', async () => {
    const { a, b, offline, online } = pair();
    const id = createTask(a, 'test').focusId!;
    const one = await mount(a, id);
    const two = await mount(b, id);
    await typeAt(one.editor, 'end', 'Ship the release');
    expect(two.editor.getText()).toBe('Ship the release');

    offline();
    await typeAt(one.editor, 1, 'Please: ');
    await typeAt(two.editor, 'end', ' on Friday');
    await online();
    await tick();
    for (const side of [one, two]) expect(side.editor.getText()).toBe('Please: Ship the release on Friday');
    expect(one.fragment.toString()).toBe(two.fragment.toString());
    // Only the person who typed sees a local change; the merge is not one.
    expect(one.local).toBeGreaterThan(0);
    const before = two.local;
    await typeAt(one.editor, 'end', '!');
    expect(two.local).toBe(before);
  });

  it('keeps local edits within the limit, cuts a paste to fit, and shows a longer merged text unchanged', async () => {
    const { a, b } = pair();
    const id = createTask(a, 'test').focusId!;
    const side = await mount(a, id);
    const near = 'x'.repeat(DESCRIPTION_LIMIT - 3);
    await typeAt(side.editor, 'end', near);
    expect(side.count).toBe(DESCRIPTION_LIMIT - 3);

    await typeAt(side.editor, 'end', 'abcd');
    expect(side.count).toBe(DESCRIPTION_LIMIT - 3);
    await act(() => { side.editor.view.pasteText('12345'); });
    expect(side.count).toBe(DESCRIPTION_LIMIT);
    expect(side.editor.getText().endsWith('x123')).toBe(true);

    // A collaborator's text arrives in full though the sum passes the limit,
    // and the next local edit writes none of it away.
    const theirs = ensureNotesFragment(b, 'test', id)!;
    await act(() => {
      b.transact(() => {
        const para = new Y.XmlElement('paragraph');
        para.insert(0, [new Y.XmlText('from the other side')]);
        theirs.insert(theirs.length, [para]);
      });
    });
    await tick();
    expect(side.count).toBe(DESCRIPTION_LIMIT + 'from the other side'.length);
    expect(side.fragment.toString()).toContain('from the other side');
    await typeAt(side.editor, 'end', 'more');
    expect(side.count).toBe(DESCRIPTION_LIMIT + 'from the other side'.length);
    await act(() => { side.editor.chain().focus('end').deleteRange({ from: side.editor.state.doc.content.size - 5, to: side.editor.state.doc.content.size - 1 }).run(); });
    expect(side.count).toBe(DESCRIPTION_LIMIT + 'from the other side'.length - 4);
    expect(theirs.toString()).toBe(side.fragment.toString());
  });

  it.each([true, false])('leaves what arrives as it is: no links, trailing paragraph or unsafe address (editable: %s)', async (editable) => {
    const { a, b } = pair();
    const id = createTask(a, 'test').focusId!;
    const side = await mount(a, id, editable);
    const theirs = ensureNotesFragment(b, 'test', id)!;
    await act(() => {
      b.transact(() => {
        const list = new Y.XmlElement('bulletList');
        const item = new Y.XmlElement('listItem');
        const para = new Y.XmlElement('paragraph');
        const text = new Y.XmlText('visit example.com ');
        text.insert(0, 'evil', { link: { href: 'javascript:alert(1)' } });
        para.insert(0, [text]);
        item.insert(0, [para]);
        list.insert(0, [item]);
        theirs.insert(0, [list]);
      });
    });
    await tick();
    const stored = theirs.toString();
    expect(side.editor.state.doc.textContent).toBe('evilvisit example.com ');
    // A stored address of another scheme shows as a link that goes nowhere.
    expect(side.host.querySelector('a')?.hasAttribute('href')).toBe(false);
    expect(side.fragment.toString()).toBe(stored);
    await typeAt(side.editor, 'end', editable ? '' : 'typed');
    expect(theirs.toString()).toBe(stored);
    if (!editable) expect(side.host.querySelector('[contenteditable="false"]')).not.toBeNull();
  });

  it('turns markdown-style input into rich text, with typographic replacements and links', async () => {
    const doc = new Y.Doc();
    const id = createTask(doc, 'test').focusId!;
    const side = await mount(doc, id);
    const type = (text: string) => act(() => {
      for (const ch of text) {
        const { from, to } = side.editor.state.selection;
        if (!side.editor.view.someProp('handleTextInput', (f) => f(side.editor.view, from, to, ch, () => side.editor.state.tr.insertText(ch, from, to)))) {
          side.editor.view.dispatch(side.editor.state.tr.insertText(ch, from, to));
        }
      }
    });
    await act(() => { side.editor.commands.focus('end'); });
    await type('## Plan');
    await act(() => { side.editor.commands.enter(); });
    await type('[ ] ship it -- soon... ~~old~~ at example.com ');
    const json = side.editor.getJSON();
    expect(json.content?.[0]).toMatchObject({ type: 'heading', attrs: { level: 2 } });
    expect(JSON.stringify(json)).toContain('"type":"taskList"');
    expect(side.editor.state.doc.textContent).toContain('ship it — soon…');
    expect(JSON.stringify(json)).toContain('"type":"strike"');
    // An address typed without a scheme becomes an https link.
    expect(side.host.querySelector('a')?.getAttribute('href')).toBe('https://example.com/');
    // A trailing empty paragraph follows the list.
    expect(json.content?.at(-1)).toMatchObject({ type: 'paragraph' });
  });
});

describe('safeLinkHref', () => {
  it.each([
    ['https://example.com/a?b=1', 'https://example.com/a?b=1'],
    ['example.com/path', 'https://example.com/path'],
    ['mailto:someone@example.com', 'mailto:someone@example.com'],
    ['someone@example.com', 'mailto:someone@example.com'],
    ['javascript:alert(1)', null],
    ['java\tscript:alert(1)', null],
    ['  JAVASCRIPT:alert(1)', null],
    ['data:text/html,<b>x</b>', null],
    ['file:///etc/passwd', null],
    ['/w/n/?w=1', null],
    ['', null],
    [42, null],
  ])('%j → %j', (input, expected) => {
    expect(safeLinkHref(input)).toBe(expected);
  });
});
