// Markdown out of and back into the document, with the cases that lose or
// keep something.
import type { Descendant, TElement, Value } from 'platejs';
import { describe, expect, it, vi } from 'vitest';
import { deserialize, deserializeInline, serialize } from './markdown';
import { headlessEditor } from './testing';

const p = (...children: Descendant[]): TElement => ({ type: 'p', children });
const t = (text: string, marks: object = {}) => ({ text, ...marks });
const editor = () => headlessEditor();
const textOf = (node: unknown): string => {
  const n = node as { text?: string; children?: unknown[] };
  return typeof n.text === 'string' ? n.text : (n.children ?? []).map(textOf).join('');
};

/** Markdown of a value, and the value read back from it. */
function roundTrip(value: Descendant[]) {
  const e = editor();
  const md = serialize(e, value as Value);
  return { md, back: deserialize(e, md, { preserveEmptyParagraphs: true }) };
}

describe('round trips', () => {
  it('an empty paragraph between two survives', () => {
    const { md, back } = roundTrip([p(t('a')), p(t('')), p(t('b'))]);
    expect(md).toContain('\u200b');
    expect(back).toEqual([p(t('a')), p(t('')), p(t('b'))]);
  });

  it('bullets nested by indent 1, 2, 1', () => {
    const li = (text: string, indent: number) => ({ ...p(t(text)), indent, listStyleType: 'disc' });
    const { md, back } = roundTrip([li('one', 1), li('two', 2), li('three', 1)]);
    expect(md).toBe('* one\n  * two\n* three\n');
    expect(back.map((b) => [b.indent, b.listStyleType])).toEqual([[1, 'disc'], [2, 'disc'], [1, 'disc']]);
  });

  it('a to-do item keeps checked', () => {
    const todo = (text: string, checked: boolean) => ({ ...p(t(text)), indent: 1, listStyleType: 'todo', checked });
    const { md, back } = roundTrip([todo('done', true), todo('open', false)]);
    expect(md).toBe('* [x] done\n* [ ] open\n');
    expect(back.map((b) => [b.listStyleType, b.checked])).toEqual([['todo', true], ['todo', false]]);
  });

  it('an ordered list starting at 3', () => {
    const e = editor();
    const back = deserialize(e, '3. three\n4. four\n');
    expect(back[0]).toMatchObject({ listStyleType: 'decimal', listStart: 3, listRestartPolite: 3, indent: 1 });
    expect(back[1]).toMatchObject({ listStyleType: 'decimal', listStart: 4 });
    expect(serialize(e, back as Value)).toBe('3. three\n4. four\n');
  });

  it('underline is a "u" element and comes back as underline', () => {
    const { md, back } = roundTrip([p(t('under', { underline: true }))]);
    expect(md).toBe('<u>under</u>\n');
    expect(back).toEqual([p(t('under', { underline: true }))]);
  });

  it('marks: bold, italic, strikethrough, code, and spaces moved outside the mark', () => {
    const { md } = roundTrip([p(t('b', { bold: true }), t(' '), t('i', { italic: true }), t(' '), t('s', { strikethrough: true }), t(' '), t('c', { code: true }))]);
    expect(md).toBe('**b** _i_ ~~s~~ `c`\n');
    expect(serialize(editor(), [p(t('x'), t(' bold ', { bold: true }), t('y'))])).toBe('x **bold** y\n');
  });

  it('a date chip with only a date, and one with raw text', () => {
    const date = { type: 'date', date: '2026-03-01', children: [t('')] };
    const raw = { type: 'date', rawDate: 'next Friday', children: [t('')] };
    const { md, back } = roundTrip([p(t('on '), date, t(' or '), raw, t(''))]);
    expect(md).toContain('<date value="2026-03-01" />');
    expect(md).toContain('<date>next Friday</date>');
    const dates = (back[0].children as Array<Record<string, unknown>>).filter((c) => c.type === 'date');
    expect(dates[0]).toMatchObject({ date: '2026-03-01' });
    expect(dates[1]).toMatchObject({ rawDate: 'next Friday' });
  });

  it('headings, quotes, rules, code and maths', () => {
    const value = [
      { type: 'h2', children: [t('Title')] },
      { type: 'blockquote', children: [p(t('quoted'))] },
      { type: 'hr', children: [t('')] },
      { type: 'code_block', lang: 'js', children: [{ type: 'code_line', children: [t('let a;')] }, { type: 'code_line', children: [t('a = 1;')] }] },
      { type: 'equation', texExpression: 'x^2', children: [t('')] },
      p(t('inline '), { type: 'inline_equation', texExpression: 'y', children: [t('')] }, t('')),
    ];
    const { md, back } = roundTrip(value);
    expect(md).toBe('## Title\n\n> quoted\n\n***\n\n```js\nlet a;\na = 1;\n```\n\n$$\nx^2\n$$\n\ninline $y$\n');
    expect(back.map((b) => b.type)).toEqual(['h2', 'blockquote', 'hr', 'code_block', 'equation', 'p']);
  });

  it('a link whose text is its address is written bare; a mention is a "mention:" link', () => {
    const md = serialize(editor(), [p(
      t(''), { type: 'a', url: 'https://example.com', children: [t('https://example.com')] }, t(' and '),
      { type: 'a', url: 'https://example.com/x', children: [t('site')] }, t(' to '),
      { type: 'mention', key: 'ann (work)@example.com', value: 'Ann', children: [t('')] }, t(''),
    )]);
    expect(md).toBe('https://example.com and [site](https://example.com/x) to [Ann](mention:ann%20%28work%29%40example.com)\n');
  });
});

describe('what markdown loses', () => {
  it('a toggle and a code drawing are dropped with a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const md = serialize(editor(), [
      { type: 'toggle', children: [t('Hidden stuff')] },
      { type: 'code_drawing', data: { code: 'a -> b', drawingType: 'Graphviz', drawingMode: 'Both' }, children: [t('')] },
      p(t('kept')),
    ]);
    expect(md).toBe('kept\n');
    expect(warn.mock.calls.some(([msg]) => String(msg).startsWith('Unreachable code: '))).toBe(true);
    warn.mockRestore();
  });
});

describe('reading', () => {
  it('reads HTML habits through MDX and falls back to plain markdown when MDX fails', () => {
    const e = editor();
    const [para] = deserialize(e, 'a<br>b <input type=checkbox checked> <span class="x">c</span>');
    // Unknown tags stay as text, in the form the MDX reader was given.
    expect(textOf(para)).toBe('a\nb <input type="checkbox" checked="true" /> c');
    // An unclosed tag is not MDX; plain markdown still reads the rest.
    const back = deserialize(e, 'x < y and <div\n\n**bold**');
    expect(back.at(-1)).toEqual(p(t('bold', { bold: true })));
  });

  it('emoji shortcodes become the character', () => {
    expect(deserialize(editor(), 'ok :+1: :tada:')).toEqual([p(t('ok 👍 🎉'))]);
  });

  it('memoize keeps each top-level chunk\'s source', () => {
    const blocks = deserialize(editor(), '# A\n\npara', { memoize: true });
    expect(blocks.map((b) => b._memo)).toEqual(['# A', 'para']);
  });

  it('inline reading strips block markers and keeps outer white space', () => {
    const e = editor();
    expect(deserializeInline(e, '## **big** words')).toEqual([t('big', { bold: true }), t(' words')]);
    expect(deserializeInline(e, ' lead<br>next ').map((leaf) => (leaf as { text: string }).text).join('')).toBe(' lead\nnext ');
  });
});

describe('plain-text paste', () => {
  const paste = (text: string) => {
    const e = editor();
    const data = { getData: (f: string) => (f === 'text/plain' ? text : ''), files: [], types: ['text/plain'], items: [] };
    e.tf.insertData(data as unknown as DataTransfer);
    return e.children;
  };

  it('reads markdown: "# " makes a heading, the rest keeps its marks', () => {
    expect(paste('# Title\n\nsome **bold**')).toEqual([
      { type: 'h1', children: [t('Title')] },
      p(t('some '), t('bold', { bold: true })),
    ]);
  });

  it('a bare URL becomes a link, never markdown', () => {
    const [block] = paste('https://example.com/a_b_c_');
    expect((block.children as Descendant[]).find((c) => 'type' in c && c.type === 'a')).toMatchObject({ url: 'https://example.com/a_b_c_' });
  });

  it('a stray "<" does not lose what follows it', () => {
    expect(paste('x < y and <div\n\n**bold**').at(-1)).toEqual(p(t('bold', { bold: true })));
  });
});
