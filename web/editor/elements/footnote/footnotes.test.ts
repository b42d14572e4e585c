// Footnote numbers, the combobox's offers, and renumbering a duplicate, on a real editor.
import { getNextFootnoteIdentifier, isDuplicateFootnoteDefinition, normalizeDuplicateFootnoteDefinition } from '@platejs/footnote';
import type { TElement, Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { chooseFootnote, knownFootnotes } from '../../menus/footnote';
import { headlessEditor } from '../../testing';
import { footnoteOptions, footnoteSummary, nextFreeNumber, referenceLabel } from './footnotes';

describe('next free number', () => {
  it.each<[string[], string]>([
    [[], '1'],
    [['1', '2'], '3'],
    [['2', '3'], '1'],
    [['1', '3'], '2'],
    [['01', '2'], '3'],
    [['note', 'a1', '1'], '2'],
    [['0', '1'], '2'],
  ])('%j gives %s', (ids, next) => expect(nextFreeNumber(ids)).toBe(next));
});

describe('what the combobox offers', () => {
  const known = [
    { identifier: '2', text: '  Second   footnote\nwith a break ' },
    { identifier: '1', text: '' },
    { identifier: '12', text: 'x'.repeat(49) },
    { identifier: '3', text: undefined },
  ];
  it.each<[string, string[]]>([
    ['', ['[^4]: New footnote...', '[^1]: Empty footnote', '[^2]: Second footnote with a break', `[^3]: Empty footnote`, `[^12]: ${'x'.repeat(45)}...`]],
    ['1', ['[^1]: Empty footnote', `[^12]: ${'x'.repeat(45)}...`]],
    ['7', ['[^7]: New footnote...']],
    ['07', ['[^7]: New footnote...']],
    ['0', []],
    ['second', ['[^2]: Second footnote with a break']],
    ['nothing', []],
  ])('for %j', (query, labels) => expect(footnoteOptions(known, query).map((o) => o.label)).toEqual(labels));

  it.each<[string, string]>([
    ['x'.repeat(48), 'x'.repeat(48)],
    ['a  b', 'a b'],
    ['   ', 'Empty footnote'],
  ])('summary of %j', (text, summary) => expect(footnoteSummary(text)).toBe(summary));

  it.each<[string, number, string]>([
    ['Short text', 0, 'Short text'],
    ['y'.repeat(56), 1, 'y'.repeat(56)],
    ['y'.repeat(57), 1, `${'y'.repeat(53)}...`],
    ['', 2, 'Reference 3'],
  ])('reference named by %j at %i', (text, index, label) => expect(referenceLabel(text, index)).toBe(label));
});

const p = (...children: Array<TElement | { text: string }>): TElement => ({ type: 'p', children });
const ref = (identifier: string): TElement => ({ type: 'footnoteReference', identifier, children: [{ text: '' }] });
const def = (identifier: string, text: string): TElement => ({ type: 'footnoteDefinition', identifier, children: [p({ text })] });

describe('footnotes in a note', () => {
  it('choosing a new number puts a reference where "[" was and appends its definition; the caret stays', () => {
    const editor = headlessEditor([p({ text: 'Claim ' }, ref('1'), { text: ' and [' }), def('1', 'Source')]);
    editor.tf.select(editor.api.end([0])!);
    const [offer] = footnoteOptions(knownFootnotes(editor), '');
    expect(offer).toMatchObject({ kind: 'new', identifier: '2' });
    chooseFootnote(editor, offer);
    editor.tf.insertText('more');
    expect(editor.api.string([0])).toBe('Claim  and more');
    // Above the closing empty line, which stays last.
    expect((editor.children as TElement[]).map((n) => [n.type, (n as { identifier?: string }).identifier])).toEqual([
      ['p', undefined], ['footnoteDefinition', '1'], ['footnoteDefinition', '2'], ['p', undefined],
    ]);
    const refs = (editor.children[0] as TElement).children.filter((c) => (c as TElement).type === 'footnoteReference');
    expect(refs.map((r) => (r as unknown as { identifier: string }).identifier)).toEqual(['1', '2']);
  });

  it('choosing an existing footnote adds a reference and no second definition', () => {
    const editor = headlessEditor([p({ text: 'Again [' }), def('1', 'Source')]);
    editor.tf.select(editor.api.end([0])!);
    chooseFootnote(editor, { identifier: '1' });
    expect((editor.children as TElement[]).filter((n) => n.type === 'footnoteDefinition')).toHaveLength(1);
    expect(editor.api.string([0])).toBe('Again ');
  });

  it.each<[string, Value, number, string | false, string[]]>([
    ['the second of two "1"s moves to the next free number', [p(ref('1'), ref('2')), def('1', 'a'), def('2', 'b'), def('1', 'c')], 3, '3', ['1', '2', '3']],
    ['to a gap left below', [p(ref('2')), def('2', 'a'), def('2', 'b')], 2, '1', ['2', '1']],
    ['the first definition of a number is no duplicate', [p(ref('1')), def('1', 'a'), def('1', 'b')], 1, false, ['1', '1']],
  ])('renumbering: %s', (_, value, at, result, ids) => {
    const editor = headlessEditor(value);
    expect(isDuplicateFootnoteDefinition(editor, { path: [at] })).toBe(result !== false);
    const next = getNextFootnoteIdentifier(editor);
    expect(normalizeDuplicateFootnoteDefinition(editor, { path: [at], identifier: next })).toBe(result);
    expect((editor.children as TElement[]).filter((n) => n.type === 'footnoteDefinition').map((n) => (n as { identifier?: string }).identifier)).toEqual(ids);
    expect(nextFreeNumber(knownFootnotes(editor).map((k) => k.identifier))).toBe(getNextFootnoteIdentifier(editor));
  });
});
