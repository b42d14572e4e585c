// Typing rules and substitutions, typed one character at a time into the
// full editing kit.
import type { Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { headlessEditor, typeText } from './testing';

const p = (...children: object[]) => ({ type: 'p', children });
const t = (text: string, marks: object = {}) => ({ text, ...marks });
const empty = p(t(''));
const codeBlock = (...lines: string[]) => ({ type: 'code_block', children: lines.map((l) => ({ type: 'code_line', children: [t(l)] })) });

function typed(text: string, start?: Value) {
  const editor = headlessEditor(start);
  typeText(editor, text);
  return editor.children;
}

describe('block-start rules', () => {
  it.each([
    ['# ', [{ type: 'h1', children: [t('')] }, empty]],
    ['###### x', [{ type: 'h6', children: [t('x')] }, empty]],
    ['ab # ', [p(t('ab # '))]],
    ['> q', [{ type: 'blockquote', children: [p(t('q'))] }, empty]],
    ['---', [{ type: 'hr', children: [t('')] }, empty]],
    ['—-', [{ type: 'hr', children: [t('')] }, empty]],
    ['___ ', [{ type: 'hr', children: [t('')] }, empty]],
    ['- x', [{ ...p(t('x')), indent: 1, listStyleType: 'disc' }]],
    ['* x', [{ ...p(t('x')), indent: 1, listStyleType: 'disc' }]],
    ['3. z', [{ ...p(t('z')), indent: 1, listStyleType: 'decimal', listRestartPolite: 3, listStart: 3 }]],
    ['0. z', [{ ...p(t('z')), indent: 1, listStyleType: 'decimal', listRestartPolite: 1 }]],
    ['2) z', [{ ...p(t('z')), indent: 1, listStyleType: 'decimal', listRestartPolite: 2, listStart: 2 }]],
    ['[] t', [{ ...p(t('t')), indent: 1, listStyleType: 'todo', checked: false }]],
    ['[x] t', [{ ...p(t('t')), indent: 1, listStyleType: 'todo', checked: true }]],
  ])('%j', (input, expected) => {
    expect(typed(input)).toEqual(expected);
  });
});

describe('fences', () => {
  it('three backticks make an empty code block at once, caret inside', () => {
    const editor = headlessEditor();
    typeText(editor, '```');
    expect(editor.children[0]).toEqual(codeBlock(''));
    typeText(editor, 'x');
    expect(editor.children[0]).toEqual(codeBlock('x'));
  });
  it('"$$" and Enter make an empty display equation', () => {
    expect(typed('$$\n')[0]).toMatchObject({ type: 'equation', texExpression: '' });
  });
});

describe('mark rules', () => {
  it.each([
    ['**word**', [t('word', { bold: true })]],
    ['__word__', [t('word', { bold: true })]],
    // "__" … "**" is tried before "__" … "*", but the second asterisk already
    // closes the latter.
    ['__word**', [t('word', { italic: true, underline: true })]],
    ['a *it*', [t('a '), t('it', { italic: true })]],
    ['_it_', [t('it', { italic: true })]],
    ['`c`', [t('c', { code: true })]],
    ['~~s~~', [t('s', { strikethrough: true })]],
    ['H~a~', [t('H~a~')]],
    ['x ~a~', [t('x '), t('a', { subscript: true })]],
    ['x ^a^', [t('x '), t('a', { superscript: true })]],
    ['==h==', [t('h', { highlight: true })]],
    ['≡h≡', [t('h', { highlight: true })]],
    // The enclosed text may not begin or end with white space, and the
    // opening delimiter must start the block or follow white space.
    ['** word**', [t('** word**')]],
    ['a**word**', [t('a**word**')]],
  ])('%j', (input, children) => {
    expect(typed(input)).toEqual([p(...children)]);
  });

  it('the caret leaves the marked text with the marks off', () => {
    expect(typed('**b** c')).toEqual([p(t('b', { bold: true }), t(' c'))]);
  });
});

describe('inline maths', () => {
  const eq = (tex: string) => ({ type: 'inline_equation', texExpression: tex, children: [t('')] });
  it.each([
    ['$x+y$', [t(''), eq('x+y'), t('')]],
    ['a ($x$', [t('a ('), eq('x'), t('')]],
    ['$ x$', [t('$ x$')]],
    ['a$x$', [t('a$x$')]],
    ['$$x$', [t('$$x$')]],
  ])('%j', (input, children) => {
    expect(typed(input)).toEqual([p(...children)]);
  });
});

describe('text substitutions', () => {
  it.each([
    ['1/2', '½'], ['7/8', '⅞'], ['->', '→'], ['<-', '←'], ['=>', '⇒'], ['(c)', '©'], ['(TM)', '™'], ['&sect;', '§'],
    ['!=', '≠'], ['==', '≡'], ['>=', '≥'], ['+-', '±'], ['>>', '»'], ['~2', '₂'], ['^o', '°'],
    ['"hi"', '“hi”'], ["'hi'", '‘hi’'], ['it"s', 'it"s'],
  ])('%j → %j', (input, output) => {
    expect(typed(input)).toEqual([p(t(output))]);
  });
});

describe('inside a code block', () => {
  const inCode = [codeBlock('')];
  // Headings and rules too: at the start of a code line they would eat the
  // typed "#" or "--" (comments, YAML, diffs).
  it.each(['- ', '> ', '->', '1/2', '$x$', '"q"', '1. ', '# ', '---', '___ '])('%j stays as typed', (input) => {
    expect(typed(input, inCode)[0]).toEqual(codeBlock(input));
  });
});

describe('links', () => {
  it('typed markdown and a typed URL followed by a space become links', () => {
    expect(typed('[site](https://example.com)')).toEqual([
      p(t(''), { type: 'a', url: 'https://example.com', children: [t('site')] }, t('')),
    ]);
    const [block] = typed('see https://example.com ');
    expect(block.children).toContainEqual({ type: 'a', url: 'https://example.com', children: [t('https://example.com')] });
  });
});

describe('select all', () => {
  const doc = () => headlessEditor([{ type: 'h1', children: [t('Title')] }, p(t('Body'))] as Value);

  it('selects the block first, then the document; typing replaces the document', () => {
    const editor = doc();
    editor.tf.selectAll();
    expect(editor.api.string(editor.selection!)).toBe('Body');
    editor.tf.selectAll();
    expect(editor.selection).toEqual({ anchor: { path: [0, 0], offset: 0 }, focus: { path: [1, 0], offset: 4 } });
    typeText(editor, 'New');
    expect(editor.api.string([])).toBe('New');
    expect(editor.children).toHaveLength(1);
  });

  it('an empty block goes straight to the document, which Delete empties', () => {
    const editor = headlessEditor([p(t('Keep?')), empty] as Value);
    editor.tf.selectAll();
    expect(editor.api.string(editor.selection!)).toBe('Keep?');
    editor.tf.deleteFragment();
    expect(editor.api.string([])).toBe('');
  });
});
