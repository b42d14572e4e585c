// Completion candidates for the token being typed, and what inserting one does.
import { describe, expect, it } from 'vitest';
import { insertCompletion, tokenCompletions } from './TodoTokenPopup';

const members = ['ann', 'anna.b', 'bob', 'cy-d', 'dee', 'eve', 'fay', 'gus'].map((h) => ({ handle: h, email: `${h}@example.com` }));
const tokens = { members, tags: () => ['Design', 'design-review', 'dev', 'Ops'] };
const texts = (value: string, caret = value.length) => tokenCompletions(value, caret, tokens)?.items.map((i) => i.text) ?? null;

describe('candidates', () => {
  it.each([
    // Mentions: handle or address prefix, first six, all of them for a bare "@".
    ['call @an', ['@ann', '@anna.b']],
    ['@', ['@ann', '@anna.b', '@bob', '@cy-d', '@dee', '@eve']],
    ['@BO', ['@bob']],
    ['@zed', null],
    ['mail me@an', null],
    // Tags: case-insensitive prefix, never the tag already typed in full.
    ['#de', ['#Design', '#design-review', '#dev']],
    ['fix #DESIGN', ['#design-review']],
    ['#dev', null],
    ['#', ['#Design', '#design-review', '#dev', '#Ops']],
    ['a#de', null],
    // Priorities: the levels that start with the letters, not one typed in full.
    ['!', ['!high', '!medium', '!low']],
    ['soon !m', ['!medium']],
    ['!high', null],
    ['!x', null],
    ['plain words', null],
  ])('%j → %j', (value, expected) => {
    expect(texts(value)).toEqual(expected);
  });

  it('only the text before the caret counts', () => {
    expect(texts('#de and more', 3)).toEqual(['#Design', '#design-review', '#dev']);
    expect(texts('@ann is here', 12)).toBeNull();
  });
});

describe('inserting', () => {
  it.each([
    ['call @an', 8, 0, 'call @ann ', 10],
    ['#de tomorrow', 3, 1, '#design-review tomorrow', 15],
    ['x !l', 4, 0, 'x !low ', 7],
  ] as const)('%j at %i, item %i → %j', (value, caret, index, expected, expectedCaret) => {
    const query = tokenCompletions(value, caret, tokens)!;
    expect(insertCompletion(value, query, query.items[index])).toEqual({ value: expected, caret: expectedCaret });
  });
});
