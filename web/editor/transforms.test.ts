// The menu transforms on a headless editor with the full kit.
import { NodeApi, type Descendant, type TElement, type Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { headlessEditor } from './testing';
import { insertBlock, insertDate, insertInlineElement, insertMediaPlaceholder, insertTable, selectedKind, setBlockType, setLink, toggleMark } from './transforms';

const t = (text: string, marks: object = {}) => ({ text, ...marks });
const p = (text: string, extra: object = {}): TElement => ({ type: 'p', children: [t(text)], ...extra });

function at(value: Value) {
  const editor = headlessEditor(value);
  editor.tf.select(editor.api.end([0]));
  return editor;
}

type Sel = number[] | { anchor: number[]; focus: number[] };

/** An editor on `value` with the caret at the end of the block at `caret` (or a range over two blocks). */
function editorAt(value: Value, caret: Sel = [0]) {
  const editor = headlessEditor(value);
  if (Array.isArray(caret)) editor.tf.select(editor.api.end(caret)!);
  else editor.tf.select({ anchor: editor.api.start(caret.anchor)!, focus: editor.api.end(caret.focus)! });
  return editor;
}

const item = (text: string, style: string, extra: object = {}) => p(text, { indent: 1, listStyleType: style, ...extra });
const code = (...lines: string[]): TElement => ({ type: 'code_block', children: lines.map((l) => ({ type: 'code_line', children: [t(l)] })) });
const cell = (text = '') => ({ type: 'td', children: [p(text)] });
const table = (...rows: string[][]): TElement => ({ type: 'table', children: rows.map((r) => ({ type: 'tr', children: r.map(cell) })) });
const img: TElement = { type: 'img', url: 'https://x.org/a.png', children: [t('')] };
/** The shape that matters: types, list styles, and the children of containers. */
function shape(nodes: Descendant[]): unknown[] {
  return nodes.map((n) => {
    const e = n as TElement & Record<string, unknown>;
    if (!e.type) return (n as { text: string }).text;
    const name = e.listStyleType ? `${e.type}:${e.listStyleType}` : e.type;
    return ['p', 'code_line', 'img', 'hr', 'placeholder', 'code_drawing', 'equation', 'toggle'].includes(e.type) || /^h\d$/.test(e.type)
      ? (NodeApi.string(e) ? `${name}(${NodeApi.string(e)})` : name)
      : { [name]: shape(e.children) };
  });
}

describe('insertBlock', () => {
  // [case, value, caret block, kind, upsert, expected shape, caret path prefix]
  it.each<[string, Value, number[], string, boolean, unknown[], number[]]>([
    ['after text', [p('a'), p('z')], [0], 'h2', false, ['p(a)', 'h2', 'p(z)'], [1]],
    ['an empty line is replaced', [p(''), p('z')], [0], 'h2', false, ['h2', 'p(z)'], [0]],
    ['an empty block of the same kind is reused', [p('a'), p('')], [1], 'p', true, ['p(a)', 'p'], [1]],
    ['an empty to-do item stays as it is', [item('', 'todo')], [0], 'todo', true, ['p:todo'], [0]],
    ['an empty bulleted item becomes a to-do item', [item('', 'disc'), p('z')], [0], 'todo', true, ['p:todo', 'p(z)'], [0]],
    ['a numbered item after a custom bullet', [item('a', 'circle')], [0], 'decimal', true, ['p:circle(a)', 'p:decimal'], [1]],
    ['without upsert an empty heading gets a second one', [{ type: 'h1', children: [t('')] }, p('z')], [0], 'h1', false, ['h1', 'h1', 'p(z)'], [1]],
    ['a quote on an empty line replaces it', [p(''), p('z')], [0], 'blockquote', true, [{ blockquote: ['p'] }, 'p(z)'], [0, 0]],
    ['a quote after text', [p('a'), p('z')], [0], 'blockquote', true, ['p(a)', { blockquote: ['p'] }, 'p(z)'], [1, 0]],
    ['three columns', [p(''), p('z')], [0], 'column_group', true, [{ column_group: [{ column: ['p'] }, { column: ['p'] }, { column: ['p'] }] }, 'p(z)'], [0, 0, 0]],
    ['a code block on an empty line', [p(''), p('z')], [0], 'code_block', true, [{ code_block: ['code_line'] }, 'p(z)'], [0, 0]],
    ['a code block breaks a line first', [p('a'), p('z')], [0], 'code_block', true, ['p(a)', { code_block: ['code_line'] }, 'p(z)'], [1, 0]],
    ['a code drawing', [p(''), p('z')], [0], 'code_drawing', true, ['code_drawing', 'p(z)'], [0]],
    ['a display equation', [p('a'), p('z')], [0], 'equation', true, ['p(a)', 'equation', 'p(z)'], [1]],
    ['an image slot', [p(''), p('z')], [0], 'img', true, ['placeholder', 'p(z)'], [0]],
    ['a toggle', [p('a')], [0], 'toggle', true, ['p(a)', 'toggle', 'p'], [1]],
    ['a 2 × 2 table without a header row', [p(''), p('z')], [0], 'table', true,
      [{ table: [{ tr: [{ td: ['p'] }, { td: ['p'] }] }, { tr: [{ td: ['p'] }, { td: ['p'] }] }] }, 'p(z)'], [0, 0, 0]],
    ['a table inside a table goes after it', [table(['x', 'y']), p('z')], [0, 0, 1], 'table', true,
      [{ table: [{ tr: [{ td: ['p(x)'] }, { td: ['p(y)'] }] }] }, { table: [{ tr: [{ td: ['p'] }, { td: ['p'] }] }, { tr: [{ td: ['p'] }, { td: ['p'] }] }] }, 'p(z)'], [1, 0, 0]],
    ['an empty block the caret is not in stays', [p(''), p('a')], [1], 'h2', true, ['p', 'p(a)', 'h2', 'p'], [2]],
  ])('%s', (_, value, caret, kind, upsert, expected, caretAt) => {
    const editor = editorAt(value, caret);
    insertBlock(editor, kind, { upsert });
    editor.tf.normalize({ force: true });
    expect(shape(editor.children)).toEqual(expected);
    expect(editor.selection!.anchor.path.slice(0, caretAt.length)).toEqual(caretAt);
  });

  it('new blocks carry what their kind needs', () => {
    const [todo, drawing, columns, equation] = ['todo', 'code_drawing', 'column_group', 'equation'].map((kind) => {
      const editor = editorAt([p('a')]);
      insertBlock(editor, kind);
      return editor.children[1] as TElement & Record<string, unknown>;
    });
    expect(todo).toMatchObject({ listStyleType: 'todo', indent: 1, checked: false });
    expect(drawing.data).toEqual({ drawingType: 'Mermaid', drawingMode: 'Both', code: '' });
    expect((columns.children as Array<Record<string, unknown>>).map((c) => parseFloat(String(c.width)).toFixed(2))).toEqual(['33.33', '33.33', '33.33']);
    expect(equation.texExpression).toBe('');
  });
});

describe('setBlockType', () => {
  const two = { anchor: [0], focus: [1] };
  // [case, value, selection, kind, expected shape]
  it.each<[string, Value, Sel, string, unknown[]]>([
    ['a paragraph becomes a heading', [p('a')], [0], 'h1', ['h1(a)']],
    ['a list item leaves its list', [item('a', 'decimal', { listStart: 2 })], [0], 'h3', ['h3(a)']],
    ['a heading becomes a to-do item, keeping its type', [{ type: 'h2', children: [t('a')] }], [0], 'todo', ['h2:todo(a)']],
    ['each selected block becomes a bullet', [p('a'), item('b', 'decimal')], two, 'disc', ['p:disc(a)', 'p:disc(b)']],
    ['a quote wraps the selection', [p('a'), p('b')], two, 'blockquote', [{ blockquote: ['p(a)', 'p(b)'] }]],
    ['no quote inside a quote', [{ type: 'blockquote', children: [p('a')] }], [0, 0], 'blockquote', [{ blockquote: ['p(a)'] }]],
    ['the selected blocks become one code block', [p('a'), item('b', 'disc')], two, 'code_block', [{ code_block: ['code_line(a)', 'code_line(b)'] }]],
    ['a code block goes back to paragraphs', [code('x', 'y')], [0, 1], 'code_block', ['p(x)', 'p(y)']],
    ['a code block turned into text gives one block a line', [code('x', 'y')], [0, 0], 'h1', ['h1(x)', 'p(y)']],
    ['code drawings carry the text, a code block its lines', [p('a'), code('x', 'y')], { anchor: [0], focus: [1, 1] }, 'code_drawing', ['code_drawing', 'code_drawing']],
    ['three columns around the caret block', [p('a')], [0], 'column_group', [{ column_group: [{ column: ['p(a)'] }, { column: ['p'] }, { column: ['p'] }] }]],
    ['two columns re-laid as three', [{ type: 'column_group', children: [{ type: 'column', width: '50%', children: [p('a')] }, { type: 'column', width: '50%', children: [p('b')] }] }], [0, 0, 0], 'column_group',
      [{ column_group: [{ column: ['p(a)'] }, { column: ['p(b)'] }, { column: ['p'] }] }]],
    ['an image keeps its type', [img, p('a')], { anchor: [0], focus: [1] }, 'h2', ['img', 'h2(a)']],
  ])('%s', (_, value, selection, kind, expected) => {
    const editor = editorAt(value, selection);
    setBlockType(editor, kind);
    editor.tf.normalize({ force: true });
    expect(shape(editor.children).slice(0, expected.length)).toEqual(expected);
  });

  it('code drawings hold the blocks\' text', () => {
    const editor = editorAt([p('graph TD'), code('a-->b', 'b-->c')], { anchor: [0], focus: [1, 1] });
    setBlockType(editor, 'code_drawing');
    expect(editor.children.slice(0, 2).map((n) => (n as Record<string, unknown>).data)).toEqual([
      { drawingType: 'Mermaid', drawingMode: 'Both', code: 'graph TD' },
      { drawingType: 'Mermaid', drawingMode: 'Both', code: 'a-->b\nb-->c' },
    ]);
  });

  it.each<[string, Value, Sel, string]>([
    ['a paragraph as text', [p('a')], [0], 'p'],
    ['a numbered item as numbered', [item('a', 'decimal')], [0], 'decimal'],
    ['a custom bullet style as bulleted', [item('a', 'circle')], [0], 'disc'],
    ['a code line as its code block', [code('x')], [0, 0], 'code_block'],
    ['mixed kinds as text', [{ type: 'h1', children: [t('a')] }, p('b')], { anchor: [0], focus: [1] }, 'p'],
  ])('the trigger shows %s', (_, value, selection, kind) => {
    expect(selectedKind(editorAt(value, selection))).toBe(kind);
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
  it('a table has plain cells only, and the caret in the first', () => {
    const editor = at([p('a')]);
    insertTable(editor, { rowCount: 2, colCount: 3 });
    const table = editor.children[1] as TElement;
    expect(table.type).toBe('table');
    const rows = table.children as TElement[];
    expect(rows.map((r) => (r.children as TElement[]).map((c) => c.type))).toEqual([['td', 'td', 'td'], ['td', 'td', 'td']]);
    expect(editor.selection!.anchor.path.slice(0, 3)).toEqual([1, 0, 0]);
  });

  it('an upload slot of the asked kind', () => {
    const editor = at([p('a')]);
    insertMediaPlaceholder(editor, 'video');
    expect(editor.children[1]).toMatchObject({ type: 'placeholder', mediaType: 'video' });
  });
});
