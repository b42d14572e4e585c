import { describe, expect, test } from 'vitest';
import { KEY_ALPHABET, keyBetween, keysBetween } from './orderKeys';

/** A seeded generator, so runs repeat. */
function seeded(seed: number) {
  let s = seed;
  return () => ((s = (s * 1103515245 + 12345) % 2147483648) / 2147483648);
}

describe('keyBetween', () => {
  test('the first key of an empty list starts with "V"', () => {
    expect(keyBetween(null, null, () => 0)).toBe('V1');
    expect(keyBetween(null, null)).toMatch(/^V[1-9A-Za-z]$/);
  });

  test('between neighbours whose first characters are adjacent it extends the lower key', () => {
    const key = keyBetween('V5', 'W3', () => 0);
    expect(key).toBe('VX1');
    expect(key > 'V5' && key < 'W3').toBe(true);
  });

  test.each([
    ['no upper key', 'k2', null],
    ['an upper key not above the lower one', 'k2', 'a'],
    ['a lower key ending in "z"', 'zz', null],
    ['an upper key that extends the lower one', 'V', 'V0V'],
    ['characters outside the alphabet', 'a~', 'b'],
    ['a foreign character the upper key shares', 'a~1', 'a~5'],
  ])('lands above the lower key with %s', (_, lower, upper) => {
    const key = keyBetween(lower, upper);
    expect(key > lower).toBe(true);
    if (upper !== null && upper > lower) expect(key < upper).toBe(true);
  });

  test('the random last character is never "0"', () => {
    expect(keyBetween(null, null, () => 0).slice(-1)).toBe('1');
    expect(keyBetween(null, null, () => 0.9999999999).slice(-1)).toBe('z');
    const random = seeded(7);
    const tails = new Set(Array.from({ length: 2000 }, () => keyBetween('a', 'b', random).slice(-1)));
    expect(tails.has('0')).toBe(false);
    expect(tails.size).toBe(KEY_ALPHABET.length - 1);
  });

  test('keys stay between any two keys in order', () => {
    const random = seeded(3);
    const keys = [keyBetween(null, null, random)];
    for (let i = 0; i < 400; i++) {
      const at = Math.floor(random() * (keys.length + 1));
      const key = keyBetween(keys[at - 1] ?? null, keys[at] ?? null, random);
      if (at > 0) expect(key > keys[at - 1]).toBe(true);
      if (at < keys.length) expect(key < keys[at]).toBe(true);
      keys.splice(at, 0, key);
    }
  });

  // Each key halves the room left at that place; a character holds almost six halvings.
  test.each([
    ['right after one task', (keys: string[]) => [keys[0], keys[1] ?? null] as const, (keys: string[], k: string) => keys.splice(1, 0, k)],
    ['after the newest task, before a fixed one', (keys: string[]) => [keys[keys.length - 2] ?? null, keys[keys.length - 1]] as const, (keys: string[], k: string) => keys.splice(keys.length - 1, 0, k)],
    ['at the end', (keys: string[]) => [keys[keys.length - 1], null] as const, (keys: string[], k: string) => keys.push(k)],
  ])('a hundred inserts %s stay short and ordered', (_, place, insert) => {
    const random = seeded(11);
    const keys = [keyBetween(null, null, random)];
    for (let i = 0; i < 100; i++) {
      const [lower, upper] = place(keys);
      insert(keys, keyBetween(lower, upper, random));
    }
    expect(Math.max(...keys.map((k) => k.length))).toBeLessThanOrEqual(24);
    expect([...keys].sort()).toEqual(keys);
    expect(new Set(keys).size).toBe(keys.length);
  });
});

test('keysBetween mints ascending keys one after the other', () => {
  const keys = keysBetween('a', 'b', 5);
  expect(keys).toHaveLength(5);
  expect(['a', ...keys, 'b']).toEqual(['a', ...keys, 'b'].sort());
});
