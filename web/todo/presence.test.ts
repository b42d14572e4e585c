import { expect, test } from 'vitest';
import { buildRowPresence } from './presence';

const peer = (name: string, email: string, focusId: string | undefined, editing = false, color = '#336699') =>
  ({ data: { name, email, color }, ...(focusId ? { todo: { focusId, editing } } : {}) });

test('other people per row, several clients of one address merged', () => {
  const states = new Map<number, unknown>([
    [1, peer('Me', 'me@x.com', 't1')],
    [5, peer('Me', 'ME@x.com', 't1')], // my other tab
    [3, peer('Ann', 'Ann@x.com', 't1', true)],
    [2, peer('Ann', 'ann@x.com', 't1')],
    [4, peer('Bob', 'bob@x.com', 't2', false, 'url(https://tracker.example/p)')],
    [6, peer('Cat', 'cat@x.com', undefined)],
    [7, { todo: { focusId: 't2', editing: true } }],
    [8, 'junk'],
  ]);
  const rows = buildRowPresence(states, 1);
  expect([...rows.keys()].sort()).toEqual(['t1', 't2']);
  expect(rows.get('t1')).toEqual([{ name: 'Ann', color: '#336699', email: 'ann@x.com', editing: true }]);
  expect(rows.get('t2')).toEqual([
    { name: 'Bob', color: '#8a8f98', email: 'bob@x.com', editing: false },
    { name: 'Someone', color: '#8a8f98', email: '', editing: true },
  ]);
});

test('one person on two rows shows on both', () => {
  const rows = buildRowPresence(new Map([[2, peer('Ann', 'ann@x.com', 'a')], [3, peer('Ann', 'ann@x.com', 'b', true)]]), 1);
  expect(rows.get('a')?.[0].editing).toBe(false);
  expect(rows.get('b')?.[0].editing).toBe(true);
});
