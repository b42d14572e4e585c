// What the floating toolbar's controls do to a selection, on a real editor.
import { KEYS, type TElement, type Value } from 'platejs';
import { describe, expect, it } from 'vitest';
import { headlessEditor } from '../testing';
import { toggleMark } from '../transforms';
import { applyInsertMark, hasMark, markAsEquation, moveToLinkEnd, setStyle, styleOf } from './toolbarActions';

const p = (...children: object[]): TElement => ({ type: 'p', children: children as TElement['children'] });

/** An editor over `value` with [path, from]–[path, to] selected in the first block's first text. */
function selecting(value: Value, from: number, to: number, path = [0, 0]) {
  const editor = headlessEditor(value);
  editor.tf.select({ anchor: { path, offset: from }, focus: { path, offset: to } });
  return editor;
}

describe('toolbar actions', () => {
  it('"Mark as equation" replaces the selection by an inline equation of its text', () => {
    const editor = selecting([p({ text: 'say E=mc^2 now' })], 4, 10);
    markAsEquation(editor);
    const block = editor.children[0] as TElement;
    expect(block.children).toEqual([
      { text: 'say ' },
      { type: KEYS.inlineEquation, texExpression: 'E=mc^2', children: [{ text: '' }] },
      { text: ' now' },
    ]);
  });

  it('"Keyboard input" marks the selection and puts the caret after it', () => {
    const editor = selecting([p({ text: 'press Enter twice' })], 6, 11);
    applyInsertMark(editor, KEYS.kbd);
    expect((editor.children[0] as TElement).children).toEqual([{ text: 'press ' }, { text: 'Enter', kbd: true }, { text: ' twice' }]);
    expect(editor.api.isCollapsed()).toBe(true);
    expect(editor.selection!.anchor).toEqual({ path: [0, 1], offset: 5 });
  });

  it.each([
    [KEYS.sup, KEYS.sub],
    [KEYS.sub, KEYS.sup],
  ])('turning on %s turns off %s', (on, off) => {
    const editor = selecting([p({ text: 'x2' })], 1, 2);
    toggleMark(editor, off);
    applyInsertMark(editor, on);
    expect(hasMark(editor, on)).toBe(true);
    expect(hasMark(editor, off)).toBe(false);
    expect(editor.api.isExpanded()).toBe(true);
  });

  it('the link button inside a link moves the caret to its end', () => {
    const editor = selecting([p({ text: 'see ' }, { type: 'a', url: 'https://example.com', children: [{ text: 'the site' }] }, { text: ' today' })], 2, 2, [0, 1, 0]);
    expect(moveToLinkEnd(editor)).toBe(true);
    expect(editor.selection).toEqual({ anchor: { path: [0, 1, 0], offset: 8 }, focus: { path: [0, 1, 0], offset: 8 } });
    const plain = selecting([p({ text: 'no link here' })], 0, 2);
    expect(moveToLinkEnd(plain)).toBe(false);
  });

  it('a style mark is set on the selection and "Default" removes it', () => {
    const editor = selecting([p({ text: 'red words' })], 0, 3);
    setStyle(editor, KEYS.color, '#d44c47');
    expect((editor.children[0] as TElement).children[0]).toEqual({ text: 'red', color: '#d44c47' });
    expect(styleOf(editor, KEYS.color)).toBe('#d44c47');
    setStyle(editor, KEYS.color, '');
    expect(editor.children[0]).toEqual(p({ text: 'red words' }));
    expect(styleOf(editor, KEYS.color)).toBe('');
  });
});
