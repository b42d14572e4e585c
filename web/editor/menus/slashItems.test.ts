// The slash menu's items and its filter.
import { describe, expect, it } from 'vitest';
import { filterSlashItems, slashItems } from './slashItems';

const labels = (query: string, uploads = true) => filterSlashItems(slashItems({ uploads }), query).map((i) => i.label);

describe('slash menu items', () => {
  it('are grouped and ordered, "Image" only with uploads', () => {
    const byGroup = (uploads: boolean) => {
      const groups: Record<string, string[]> = {};
      for (const item of slashItems({ uploads })) (groups[item.group] ??= []).push(item.label);
      return groups;
    };
    const basic = ['Text', 'Heading 1', 'Heading 2', 'Heading 3', 'Bulleted list', 'Numbered list', 'To-do list', 'Toggle', 'Code Block', 'Table', 'Blockquote'];
    const rest = {
      'Advanced blocks': ['3 columns', 'Equation', 'Code Drawing'],
      Inline: ['Date', 'Footnote', 'Inline Equation', 'Link to note'],
    };
    expect(byGroup(true)).toEqual({ 'Basic blocks': [...basic, 'Image'], ...rest });
    expect(byGroup(false)).toEqual({ 'Basic blocks': basic, ...rest });
    expect(Object.keys(byGroup(true))).toEqual(['Basic blocks', 'Advanced blocks', 'Inline']);
  });

  it('the maths items and "Link to note" leave the keyboard to what they open', () => {
    expect(slashItems({ uploads: false }).filter((i) => !i.focusEditor).map((i) => i.label)).toEqual(['Equation', 'Inline Equation', 'Link to note']);
  });
});

describe('filterSlashItems', () => {
  it.each<[string, string[]]>([
    ['', labels('')],
    ['  ', labels('')],
    ['head', ['Heading 1', 'Heading 2', 'Heading 3']],
    ['HEADING 2', ['Heading 2']],
    ['heading 4', []],
    ['h1', ['Heading 1']],
    ['subtitle', ['Heading 2', 'Heading 3']],
    ['1', ['Heading 1', 'Numbered list']],
    ['-', ['Bulleted list']],
    ['[', ['To-do list', 'Footnote']],
    ['[]', ['To-do list']],
    ['>', ['Blockquote']],
    ['```', ['Code Block']],
    ['code', ['Code Block', 'Code Drawing']],
    ['mermaid', ['Code Drawing']],
    ['citation', ['Blockquote', 'Footnote']],
    ['eq', ['Equation', 'Inline Equation']],
    ['@', ['Link to note']],
    ['photo', ['Image']],
    ['time', ['Date']],
    ['list', ['Bulleted list', 'Numbered list', 'To-do list']],
    ['link', ['Link to note']],
    ['zzz', []],
  ])('"%s" keeps %j', (query, expected) => {
    expect(labels(query)).toEqual(expected);
  });

  it('without uploads nothing finds an image', () => {
    expect(labels('image', false)).toEqual([]);
  });
});
