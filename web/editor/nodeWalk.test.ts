// The lowest-mode node walk gives what the framework's own gives, entry for
// entry, and stops once its caller has what it asked for.
import { createSlateEditor, PathApi, type Descendant, type NodeEntry, type Path, type Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { LowestFirstPlugin } from './nodeWalk';
import { headlessEditor } from './testing';

const t = (text: string, marks: object = {}) => ({ text, ...marks });
const p = (...children: object[]) => ({ type: 'p', children });
const quote = (...children: object[]) => ({ type: 'blockquote', children });
const doc: Value = [
  p(t('a'), t('b', { bold: true }), t('c')),
  quote(p(t('q1')), p(t('q2', { italic: true }))),
  { type: 'table', children: [{ type: 'tr', children: [{ type: 'td', children: [p(t('cell'))] }, { type: 'td', children: [p(t(''))] }] }] },
  p(t('x'), { type: 'mention', value: 'Ann', children: [t('')] }, t('y')),
  p(t('end')),
] as Value;

const paths = (entries: Iterable<NodeEntry>) => [...entries].map(([, path]) => path);

describe('lowest-mode node walk', () => {
  const plain = createSlateEditor({ value: structuredClone(doc) });
  const ours = createSlateEditor({ value: structuredClone(doc), plugins: [LowestFirstPlugin] });
  const isText = (n: unknown) => typeof (n as { text?: unknown }).text === 'string';
  const isBlock = (n: unknown) => !isText(n) && (n as { type?: string }).type !== 'mention' && !('apply' in (n as object));
  const cases: Array<[string, object]> = [
    ['blocks over the note', { at: [], match: isBlock }],
    ['blocks, reversed', { at: [], match: isBlock, reverse: true }],
    ['texts in a span', { at: [[1], [3]], match: isText }],
    ['texts in a span, reversed', { at: [[3], [0]], match: isText, reverse: true }],
    ['blocks over a range', { at: { anchor: { path: [0, 1], offset: 0 }, focus: { path: [2, 0, 0, 0, 0], offset: 2 } }, match: isBlock }],
    ['everything, voids entered', { at: [], voids: true }],
    ['a type as the match', { at: [], match: { type: 'p' }, reverse: true }],
    ['nothing matches', { at: [], match: () => false }],
  ];
  it.each(cases)('%s', (_, options) => {
    const query = { ...options, mode: 'lowest' as const };
    expect(paths(ours.api.nodes(query))).toEqual(paths(plain.api.nodes(query)));
    expect(paths(ours.api.nodes({ ...query, mode: 'highest' }))).toEqual(paths(plain.api.nodes({ ...query, mode: 'highest' })));
  });

  it('finds the previous sibling without walking the blocks before it', () => {
    const blocks = [...Array.from({ length: 2000 }, (_, i) => p(t(`block ${i}`))), p(t('left'), t('right'))];
    const editor = headlessEditor(blocks as Value);
    const at: Path = [2000, 1];
    const [parent] = editor.api.parent(at)!;
    let visited = 0;
    const previous = editor.api.previous({ at, voids: true, match: (n: unknown) => { visited++; return parent.children.includes(n as Descendant); } });
    expect(previous?.[1]).toEqual([2000, 0]);
    expect(visited).toBeLessThan(10);
  });

  it('merging neighbouring texts of the same marks still happens', () => {
    const editor = headlessEditor([p(t('one'), t('two', { bold: true }))] as Value);
    editor.tf.unsetNodes('bold', { at: [0, 1] });
    expect(editor.children[0].children).toEqual([t('onetwo')]);
    expect(PathApi.equals(editor.selection!.anchor.path, [0, 0])).toBe(true);
  });
});
