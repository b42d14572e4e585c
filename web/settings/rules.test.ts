import { describe, expect, it } from 'vitest';
import type { VibeRecord } from '../sync/vibe';
import { inviteAddress, nextVibe } from './rules';

describe('inviteAddress', () => {
  it.each([
    ['  Ada.Lovelace@Example.COM ', 'ada.lovelace@example.com'],
    ['bob@mail.example.org', 'bob@mail.example.org'],
    ['bob@example', null],
    ['bob example@example.com', null],
    ['@example.com', null],
    ['bob@@example.com', null],
    ['bob@example.', null],
    ['', null],
  ])('%j → %j', (typed, expected) => expect(inviteAddress(typed)).toBe(expected));
});

describe('nextVibe', () => {
  const tuned: VibeRecord = { v: 1, preset: 'paper', tune: { accent: 'rose', radius: 8 } };

  it('a new preset keeps the tune', () => {
    expect(nextVibe(tuned, 'draft', { preset: 'cyber' })).toEqual({ v: 1, preset: 'cyber', tune: { accent: 'rose', radius: 8 } });
  });

  it('a tune change merges into the tune and keeps the preset', () => {
    expect(nextVibe(tuned, 'draft', { tune: { texture: 'dots', accent: { h: 12 } } }))
      .toEqual({ v: 1, preset: 'paper', tune: { accent: { h: 12 }, radius: 8, texture: 'dots' } });
  });

  it('"Default" unsets its key', () => {
    expect(nextVibe(tuned, 'draft', { tune: { radius: null } })).toEqual({ v: 1, preset: 'paper', tune: { accent: 'rose' } });
  });

  it('the last key gone drops the tune altogether', () => {
    const one: VibeRecord = { v: 1, preset: 'zen', tune: { texture: 'grid' } };
    const out = nextVibe(one, 'draft', { tune: { texture: null } });
    expect(out).toEqual({ v: 1, preset: 'zen' });
    expect('tune' in out).toBe(false);
  });

  it('without a workspace vibe a tune change starts from the vibe the user sees', () => {
    expect(nextVibe(null, 'dusk', { tune: { radius: 0 } })).toEqual({ v: 1, preset: 'dusk', tune: { radius: 0 } });
  });
});
