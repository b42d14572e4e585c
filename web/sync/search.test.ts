import { describe, expect, it } from 'vitest';
import type { NoteMeta } from './records';
import { TitleIndex, combineHits } from './search';

const note = (id: string, title: string) => ({ id, title } as NoteMeta);

describe('TitleIndex', () => {
  it('finds by prefix and by one fuzzy edit, and follows the list incrementally', () => {
    const index = new TitleIndex();
    index.sync([note('a', 'Meeting notes'), note('b', 'Groceries')]);
    expect(index.search('meet').map((h) => h.id)).toEqual(['a']);
    expect(index.search('metting').map((h) => h.id)).toEqual(['a']);
    const v = index.version;
    index.sync([note('a', 'Meeting notes'), note('b', 'Groceries')]);
    expect(index.version).toBe(v);
    index.sync([note('b', 'Team meeting')]);
    expect(index.version).toBe(v + 1);
    expect(index.search('meeting').map((h) => h.id)).toEqual(['b']);
  });

  it('builds in slices that resume where they stopped and end with the same index as one pass', () => {
    const notes = Array.from({ length: 300 }, (_, i) => note(`n${i}`, `title ${i % 7 === 0 ? 'garden' : 'plan'} ${i}`));
    const sliced = new TitleIndex();
    let slices = 1;
    while (!sliced.syncSome(notes, 0)) slices++;
    expect(slices).toBeGreaterThan(1);
    const whole = new TitleIndex();
    whole.sync(notes);
    expect(sliced.search('garden')).toEqual(whole.search('garden'));
    // A note that left the list between slices is dropped when the last slice ends.
    const half = new TitleIndex();
    half.syncSome(notes, 0);
    expect(half.syncSome(notes.slice(1), Infinity)).toBe(true);
    expect(half.search('garden').map((h) => h.id)).not.toContain('n0');
  });
});

describe('combineHits', () => {
  it('puts local hits first and drops service hits for unknown or already listed notes', () => {
    const notes = [note('a', 'A'), note('b', 'B')];
    const hits = combineHits(notes, [{ id: 'a', score: 3 }], [
      { noteId: 'x', snippet: 'elsewhere', score: 9 },
      { noteId: 'a', snippet: 'dup', score: 8 },
      { noteId: 'b', snippet: 'in body', score: 1 },
    ]);
    expect(hits.map((h) => [h.note.id, h.snippet])).toEqual([['a', null], ['b', 'in body']]);
  });
});
