import type { TElement, Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { headlessEditor } from '../testing';
import { INPUT_OWNER } from './inputOwner';
import { findInputs, keepQuery, releaseInputsOf, releaseOwnInputs } from './inputRelease';

const input = (type: string, fields: Record<string, unknown> = {}): TElement =>
  ({ type, owner: INPUT_OWNER, ...fields, children: [{ text: '' }] });
const p = (...children: unknown[]): TElement => ({ type: 'p', children } as TElement);

describe('an input element turned back into its text', () => {
  it.each([
    ['the slash menu with its query', input('slash_input', { query: 'he' }), 'Ask /he now'],
    ['the slash menu with nothing typed', input('slash_input'), 'Ask / now'],
    ['a mention', input('mention_input', { trigger: '@', query: 'bob' }), 'Ask @bob now'],
    ['a mention without its trigger', input('mention_input', { query: 'bo' }), 'Ask @bo now'],
    ['emoji', input('emoji_input', { query: 'smile' }), 'Ask :smile now'],
    ['a footnote', input('footnoteInput', { query: '2' }), 'Ask ^2 now'],
  ])('%s', (_name, element, text) => {
    const editor = headlessEditor([p({ text: 'Ask ' }, element, { text: ' now' })]);
    expect(releaseOwnInputs(editor)).toBe(1);
    expect(editor.children).toEqual([expect.objectContaining({ type: 'p', children: [{ text }] })]);
  });

  it('keeps the marks of the text before it and its place in a nested block', () => {
    const editor = headlessEditor([
      p({ text: 'first' }),
      { type: 'blockquote', children: [p({ text: 'Bold ', bold: true }, input('slash_input', { query: 'ta' }), { text: 'tail' })] },
    ] as Value);
    releaseOwnInputs(editor);
    expect(editor.children[1]).toEqual(expect.objectContaining({
      type: 'blockquote', children: [expect.objectContaining({ children: [{ text: 'Bold /ta', bold: true }, { text: 'tail' }] })],
    }));
  });

  it('turns every one of the page\'s inputs in one change, and no one else\'s', () => {
    const editor = headlessEditor([
      p({ text: 'a ' }, input('slash_input', { query: 'x' }), { text: ' b ' }, input('emoji_input', { owner: 'other', query: 'ok' }), { text: '' }),
      p({ text: 'c ' }, input('mention_input', { trigger: '@', query: 'y' }), { text: '' }),
    ]);
    let changes = 0;
    // Every batch of operations ends in one change notice (and so one update to the others).
    const slate = editor as unknown as { onChange: (options?: unknown) => void };
    const { onChange } = slate;
    slate.onChange = (options) => {
      changes++;
      onChange(options);
    };
    expect(releaseOwnInputs(editor)).toBe(2);
    expect(editor.api.string([0])).toBe('a /x b ');
    expect(editor.api.string([1])).toBe('c @y');
    expect(findInputs(editor).map(([e]) => (e as { owner?: string }).owner)).toEqual(['other']);
    return Promise.resolve().then(() => expect(changes).toBe(1));
  });

  it('turns only the inputs of the owners named, and leaves the caret where it was', () => {
    const editor = headlessEditor([
      p({ text: 'x ' }, input('slash_input', { owner: 'gone', query: 'he' }), { text: ' end' }),
      p({ text: 'mine ' }, input('slash_input', { owner: 'here' }), { text: '' }),
    ]);
    editor.tf.select({ path: [0, 2], offset: 4 });
    expect(releaseInputsOf(editor, new Set(['gone']))).toBe(1);
    expect(editor.api.string([0])).toBe('x /he end');
    expect(editor.selection?.anchor).toEqual({ path: [0, 0], offset: 9 });
    expect(findInputs(editor)).toHaveLength(1);
  });

  it('is no step of the undo history', () => {
    const editor = headlessEditor([p({ text: 'a ' }, input('slash_input', { query: 'q' }), { text: '' })]);
    const undos = editor.history.undos.length;
    releaseOwnInputs(editor);
    expect(editor.history.undos.length).toBe(undos);
  });
});

describe('the query kept in the element', () => {
  it('is written while the element is there, and never into one that has left', () => {
    const editor = headlessEditor([p({ text: 'a ' }, input('slash_input'), { text: '' })]);
    const [[element]] = findInputs(editor);
    keepQuery(editor, element, 'he');
    const [[kept]] = findInputs(editor);
    expect((kept as { query?: string }).query).toBe('he');
    releaseOwnInputs(editor);
    keepQuery(editor, kept, 'hel');
    expect(editor.children).toEqual([expect.objectContaining({ children: [{ text: 'a /he' }] })]);
  });
});
