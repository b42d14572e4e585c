import { describe, expect, it } from 'vitest';
import { parseView, readView, viewKey, writeView } from './viewState';

describe('the remembered view', () => {
  it('is keyed by user and note', () => {
    expect(viewKey('u1', 'n1')).toBe('memoquay-draw-view:u1:n1');
    expect(viewKey(null, 'n1')).toBe('memoquay-draw-view::n1');
  });

  it.each([
    ['{"x":1.5,"y":-2,"zoom":0.8}', { x: 1.5, y: -2, zoom: 0.8 }],
    ['{"x":1,"y":2,"zoom":1,"extra":true}', { x: 1, y: 2, zoom: 1 }],
    ['{"x":"1","y":2,"zoom":1}', null],
    ['{"x":1,"y":2}', null],
    ['{"x":1,"y":2,"zoom":0}', null],
    ['[1,2,3]', null],
    ['null', null],
    ['not json', null],
    ['', null],
    [null, null],
  ])('parses %j', (raw, view) => {
    expect(parseView(raw)).toEqual(view);
  });

  it('ignores storage that refuses to read or write', () => {
    const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); } };
    expect(readView(refusing, 'k')).toBeNull();
    expect(() => writeView(refusing, 'k', { x: 0, y: 0, zoom: 1 })).not.toThrow();
    const kept = new Map<string, string>();
    const storage = { getItem: (k: string) => kept.get(k) ?? null, setItem: (k: string, v: string) => void kept.set(k, v) };
    writeView(storage, 'k', { x: 3, y: 4, zoom: 2 });
    expect(readView(storage, 'k')).toEqual({ x: 3, y: 4, zoom: 2 });
  });
});
