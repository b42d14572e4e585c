// The menu transforms on a headless editor with the full kit.
import type { Descendant, TElement, Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { headlessEditor } from './testing';
import { insertBlock, insertDate, insertInlineElement, insertMediaPlaceholder, insertTable, setBlockType, setLink, toggleMark } from './transforms';

const t = (text: string, marks: object = {}) => ({ text, ...marks });
const p = (text: string, extra: object = {}): TElement => ({ type: 'p', children: [t(text)], ...extra });
const types = (value: Descendant[]) => value.map((b) => (b as TElement).type);

function at(value: Value) {
  const editor = headlessEditor(value);
  editor.tf.select(editor.api.end([0]));
  return editor;
}

describe('insertBlock', () => {
  it.each([
    ['h2', ['p', 'h2', 'p']],
    ['code_block', ['p', 'code_block', 'p']],
    ['hr', ['p', 'hr', 'p', 'p']],
    ['blockquote', ['p', 'blockquote', 'p']],
    ['toggle', ['p', 'toggle', 'p']],
    ['table', ['p', 'table', 'p']],
    ['equation', ['p', 'equation', 'p']],
    ['column_group', ['p', 'column_group', 'p']],
  ])('%s goes after the current block and takes the caret', (type, expected) => {
    const editor = at([p('a'), p('z')]);
    insertBlock(editor, type);
    expect(types(editor.children)).toEqual(expected);
    expect(editor.selection!.anchor.path[0]).toBe(type === 'hr' ? 2 : 1);
  });

  it('a to-do item starts unchecked', () => {
    const editor = at([p('a')]);
    insertBlock(editor, 'todo');
    expect(editor.children[1]).toMatchObject({ type: 'p', listStyleType: 'todo', checked: false, indent: 1 });
  });
});

describe('setBlockType', () => {
  it.each([
    ['h1', { type: 'h1' }],
    ['disc', { type: 'p', listStyleType: 'disc', indent: 1 }],
    ['code_block', { type: 'code_block' }],
    ['blockquote', { type: 'blockquote' }],
  ])('a paragraph becomes %s', (type, shape) => {
    const editor = at([p('text')]);
    setBlockType(editor, type);
    expect(editor.children[0]).toMatchObject(shape);
  });

  it('a list item turned into a heading leaves the list', () => {
    const editor = at([p('item', { listStyleType: 'decimal', indent: 1, listStart: 2 })]);
    setBlockType(editor, 'h3');
    expect(editor.children[0]).toEqual({ type: 'h3', children: [t('item')] });
  });
});

describe('inline elements and marks', () => {
  it('subscript and superscript exclude each other', () => {
    const editor = at([p('x')]);
    editor.tf.select({ anchor: { path: [0, 0], offset: 0 }, focus: { path: [0, 0], offset: 1 } });
    toggleMark(editor, 'subscript');
    toggleMark(editor, 'superscript');
    expect(editor.children[0]).toEqual({ type: 'p', children: [t('x', { superscript: true })] });
  });

  it('a link only for an address the link rules accept', () => {
    const editor = at([p('see ')]);
    expect(setLink(editor, 'javascript:alert(1)', 'bad')).toBe(false);
    expect(setLink(editor, 'https://example.com', 'site')).toBe(true);
    expect((editor.children[0] as TElement).children).toContainEqual({ type: 'a', url: 'https://example.com', children: [t('site')] });
    expect(JSON.stringify(editor.children)).not.toContain('javascript');
  });

  it('dates, inline maths and note links at the caret', () => {
    const editor = at([p('on ')]);
    insertDate(editor, '2026-03-01');
    insertInlineElement(editor, 'inline_equation', { texExpression: 'x' });
    insertInlineElement(editor, 'note_link', { noteId: 'n1', title: 'Other' });
    const inline = ((editor.children[0] as TElement).children as TElement[]).filter((c) => c.type);
    expect(inline.map((c) => [c.type, c.date ?? c.texExpression ?? c.noteId])).toEqual([
      ['date', '2026-03-01'], ['inline_equation', 'x'], ['note_link', 'n1'],
    ]);
  });
});

describe('tables and media', () => {
  it('a table has a header row', () => {
    const editor = at([p('a')]);
    insertTable(editor, { rowCount: 2, colCount: 3 });
    const table = editor.children[1] as TElement;
    expect(table.type).toBe('table');
    const rows = table.children as TElement[];
    expect(rows).toHaveLength(2);
    expect((rows[0].children as TElement[]).map((c) => c.type)).toEqual(['th', 'th', 'th']);
    expect((rows[1].children as TElement[]).map((c) => c.type)).toEqual(['td', 'td', 'td']);
  });

  it('an upload slot of the asked kind', () => {
    const editor = at([p('a')]);
    insertMediaPlaceholder(editor, 'video');
    expect(editor.children[1]).toMatchObject({ type: 'placeholder', mediaType: 'video' });
  });
});
