import { describe, expect, it } from 'vitest';
import { inputClaims, isInputTidier, OrphanClock, type NotePresence } from './orphanInputs';

// This page is client 5 with mark "me"; peers by client id with what their presence says.
const presence = (peers: Record<number, Record<string, unknown> | null>, roster = Object.keys(peers).map(Number)): NotePresence => ({
  own: 'me', ownClientId: 5, roster: [5, ...roster],
  states: new Map(Object.entries(peers).map(([id, state]) => [Number(id), state])),
});

describe('who may still close an input', () => {
  it.each([
    ['this page\'s own', 'me', presence({ 7: { inputOwner: 'ann' } }), 'own'],
    ['a present writer\'s', 'ann', presence({ 7: { inputOwner: 'ann' } }), 'present'],
    ['a vanished page\'s, everyone present known', 'gone', presence({ 7: { inputOwner: 'ann' }, 9: { inputOwner: null } }), 'absent'],
    ['a vanished page\'s, alone in the note', 'gone', presence({}), 'absent'],
    ['one without a mark, alone', '', presence({}), 'absent'],
    ['anyone\'s while a peer\'s presence has not come', 'gone', presence({ 7: { inputOwner: 'ann' } }, [7, 8]), 'unknown'],
    ['anyone\'s while a peer predates the field', 'gone', presence({ 7: { data: { name: 'Old' } } }), 'unknown'],
    ['anyone\'s while a peer is there without a state', 'gone', presence({ 7: null }), 'unknown'],
    ['a page that left the roster, its state still held', 'ann', presence({ 7: { inputOwner: 'ann' } }, []), 'absent'],
  ])('%s', (_name, owner, note, claim) => {
    expect(inputClaims(note)(owner)).toBe(claim);
  });

  it.each([
    ['alone', presence({}), true],
    ['lowest of the writers', presence({ 7: { inputOwner: 'ann' } }), true],
    ['a lower writer is there', presence({ 3: { inputOwner: 'ann' } }), false],
    ['a lower reader does not tidy', presence({ 3: { inputOwner: null } }), true],
    ['a lower page that never said', presence({ 3: { data: {} } }), true],
  ])('tidier when %s', (_name, note, tidier) => {
    expect(isInputTidier(note)).toBe(tidier);
  });
});

describe('the grace an absent owner gets', () => {
  it('is due only after the grace without a break, and starts afresh when the owner shows up', () => {
    const clock = new OrphanClock(5000);
    expect(clock.observe(['a', 'b'], 0)).toEqual([]);
    expect(clock.observe(['a', 'b'], 4999)).toEqual([]);
    // "b" is seen again: its time is forgotten.
    expect(clock.observe(['a'], 5000)).toEqual(['a']);
    expect(clock.observe(['a', 'b'], 6000)).toEqual(['a']);
    expect(clock.observe(['a', 'b'], 11000)).toEqual(['a', 'b']);
    clock.reset();
    expect(clock.watching).toBe(false);
    expect(clock.observe(['a'], 12000)).toEqual([]);
  });
});
