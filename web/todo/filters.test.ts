import { describe, expect, test } from 'vitest';
import {
  computeBranches, EMPTY_FILTER, filterActive, filterOptions, filterTasksKeepingAncestors, taskPasses, todoStats, type TodoFilter,
} from './filters';
import type { TaskRecord, TodoStatus } from './tasks';

const task = (id: string, depth: number, title = '', status: TodoStatus = 'todo'): TaskRecord =>
  ({ id, title, status, depth, pos: '', createdAt: 0, updatedAt: 0, hasNotes: false });

// a
//   b
//     c
//   d
// e
//   f
const ROWS = [task('a', 0), task('b', 1), task('c', 2), task('d', 1), task('e', 0), task('f', 1)];

describe('filterTasksKeepingAncestors', () => {
  test.each([
    ['deep matches bring their ancestors as supporting rows', ['c', 'f'], null, 'a b c e f', ['a', 'b', 'e']],
    ['an ancestor that matches itself is not supporting', ['a', 'c'], null, 'a b c', ['b']],
    ['the focused row is kept without its passing', ['f'], 'd', 'a d e f', ['a', 'e']],
    ['no match and no focus', [], null, '', []],
  ])('%s', (_, passing, focused, shown, supporting) => {
    const result = filterTasksKeepingAncestors(ROWS, (t) => passing.includes(t.id), focused);
    expect(result.rows.map((r) => r.id).join(' ')).toBe(shown);
    expect([...result.supporting].sort()).toEqual(supporting);
  });
});

test('computeBranches: a connector continues while a later row sits at that level before a shallower one', () => {
  expect(computeBranches(ROWS)).toEqual([
    [true], // a: e follows at level 0
    [true, true], // b: d follows at level 1
    [true, true, false], // c: nothing more at level 2
    [true, false], // d: e is shallower
    [false], // e: the last row at level 0
    [false, false],
  ]);
  expect(computeBranches([])).toEqual([]);
});

describe('filters', () => {
  const t = task('t', 0, 'Ship #Release with @ann !h /today', 'in_progress');
  const f = (over: Partial<TodoFilter>): TodoFilter => ({ ...EMPTY_FILTER, ...over });
  test.each([
    [EMPTY_FILTER, true],
    [f({ statuses: ['in_progress', 'todo'] }), true],
    [f({ statuses: ['complete'] }), false],
    [f({ tags: ['release'] }), true],
    [f({ tags: ['other'] }), false],
    [f({ priorities: ['high'] }), true],
    [f({ priorities: ['low'] }), false],
    [f({ assignees: ['ann', 'bob'] }), true],
    [f({ assignees: ['bob'] }), false],
    [f({ statuses: ['in_progress'], tags: ['release'], priorities: ['high'], assignees: ['bob'] }), false],
  ])('%j passes: %s', (filter, passes) => {
    expect(taskPasses(t, filter)).toBe(passes);
    expect(filterActive(filter)).toBe(filter !== EMPTY_FILTER);
  });

  test('a task without priority fails a priority filter', () => {
    expect(taskPasses(task('x', 0, 'plain'), f({ priorities: ['high', 'medium', 'low'] }))).toBe(false);
  });
});

test('statistics count due dates only on open tasks', () => {
  const now = new Date(2026, 0, 31, 12).getTime();
  const tasks = [
    task('a', 0, 'old /29-01-2026'), task('b', 0, 'now /today', 'draft'), task('c', 0, 'later /tmr'),
    task('d', 0, 'done late /2026-01-01', 'complete'), task('e', 0, 'shipped', 'released'), task('f', 0, 'bad /31-02-2026'),
  ];
  expect(todoStats(tasks, now)).toEqual({
    total: 6, byStatus: { draft: 1, todo: 3, in_progress: 0, complete: 1, released: 1 }, done: 2, overdue: 1, dueToday: 1,
  });
});

test('filter options with counts', () => {
  const options = filterOptions([
    task('a', 0, '#Home @bob !l'), task('b', 0, '#work #home @ann !low', 'complete'),
    task('c', 0, '#Work @ann'), task('d', 0, '#zed #home'),
  ]);
  expect(options.statuses).toEqual([
    { status: 'draft', count: 0 }, { status: 'todo', count: 3 }, { status: 'in_progress', count: 0 },
    { status: 'complete', count: 1 }, { status: 'released', count: 0 },
  ]);
  expect(options.priorities).toEqual([{ priority: 'low', count: 2 }]);
  expect(options.assignees).toEqual([{ handle: 'ann', count: 2 }, { handle: 'bob', count: 1 }]);
  expect(options.tags).toEqual([
    { tag: 'home', count: 3, label: 'Home' }, { tag: 'work', count: 2, label: 'work' }, { tag: 'zed', count: 1, label: 'zed' },
  ]);
});
