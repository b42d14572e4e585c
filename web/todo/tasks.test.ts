import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as Y from 'yjs';
import {
  createTask, cycleTaskStatus, deleteTask, ensureNotesFragment, indentTask, moveTaskDown, moveTaskUp, outdentTask,
  retitleTask, taskNotesFragment, tasksFromDoc, tasksMap, toggleTaskComplete, type OpResult, type TodoStatus,
} from './tasks';

const ORIGIN = Symbol('todo-view');
const NOW = new Date(2026, 2, 10, 12).getTime();

type Row = [id: string, depth: number, title?: string, status?: TodoStatus];

/** A list in the given order: keys "B", "C", … so there is room around them. */
function listDoc(rows: Row[]): Y.Doc {
  const doc = new Y.Doc();
  doc.transact(() => {
    rows.forEach(([id, depth, title = id.toUpperCase(), status = 'todo'], i) => {
      const task = new Y.Map<unknown>();
      for (const [k, v] of Object.entries({ title, status, depth, pos: String.fromCharCode(66 + i), createdAt: 1, updatedAt: 1 })) task.set(k, v);
      tasksMap(doc).set(id, task);
    });
  });
  return doc;
}

const outline = (doc: Y.Doc) => tasksFromDoc(doc).map((t) => `${t.id}${t.depth}`).join(' ');

/** Runs `op`, checking it wrote in at most one transaction with the origin, and which tasks it stamped. */
function run(doc: Y.Doc, op: (doc: Y.Doc) => OpResult) {
  const origins: unknown[] = [];
  doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
  const result = op(doc);
  expect(origins).toEqual(result.changed ? [ORIGIN] : []);
  const stamped = tasksFromDoc(doc).filter((t) => t.updatedAt === NOW).map((t) => t.id).sort();
  return { ...result, stamped };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
});
afterEach(() => vi.useRealTimers());

// a
//   b
//     c
//   d
// e
const TREE: Row[] = [['a', 0], ['b', 1], ['c', 2], ['d', 1], ['e', 0]];
const SAME = 'a0 b1 c2 d1 e0';

describe('structure operations', () => {
  const ops = { indentTask, outdentTask, moveTaskUp, moveTaskDown } as const;
  test.each([
    ['indentTask', 'a', SAME, []],
    ['indentTask', 'b', SAME, []],
    ['indentTask', 'd', 'a0 b1 c2 d2 e0', ['d']],
    ['indentTask', 'e', 'a0 b1 c2 d1 e1', ['e']],
    ['outdentTask', 'a', SAME, []],
    ['outdentTask', 'b', 'a0 b0 c1 d1 e0', ['b', 'c']],
    ['outdentTask', 'c', 'a0 b1 c1 d1 e0', ['c']],
    ['moveTaskUp', 'a', SAME, []],
    ['moveTaskUp', 'b', SAME, []],
    ['moveTaskUp', 'd', 'a0 d1 b1 c2 e0', ['b', 'c', 'd']],
    ['moveTaskUp', 'e', 'e0 a0 b1 c2 d1', ['a', 'b', 'c', 'd', 'e']],
    ['moveTaskDown', 'e', SAME, []],
    ['moveTaskDown', 'd', SAME, []],
    ['moveTaskDown', 'c', SAME, []],
    ['moveTaskDown', 'b', 'a0 d1 b1 c2 e0', ['b', 'c', 'd']],
    ['moveTaskDown', 'a', 'e0 a0 b1 c2 d1', ['a', 'b', 'c', 'd', 'e']],
    ['indentTask', 'gone', SAME, []],
    ['outdentTask', 'gone', SAME, []],
    ['moveTaskUp', 'gone', SAME, []],
    ['moveTaskDown', 'gone', SAME, []],
  ] as const)('%s(%s) → %s', (name, id, expected, stamped) => {
    const doc = listDoc(TREE);
    const result = run(doc, (d) => ops[name](d, ORIGIN, id));
    expect(outline(doc)).toBe(expected);
    expect(result.stamped).toEqual(stamped);
    expect(result.changed).toBe(stamped.length > 0);
    expect(result.focusId).toBe(id === 'gone' ? null : id);
  });

  test('a move keeps the keys of the rows around the swapped ones', () => {
    const doc = listDoc([['x', 0], ...TREE, ['y', 0]]);
    const before = new Map(tasksFromDoc(doc).map((t) => [t.id, t.pos]));
    moveTaskDown(doc, ORIGIN, 'a');
    const after = tasksFromDoc(doc);
    expect(after.map((t) => t.id)).toEqual(['x', 'e', 'a', 'b', 'c', 'd', 'y']);
    expect([after[0].pos, after[6].pos]).toEqual([before.get('x'), before.get('y')]);
  });

  test('depths are repaired after a concurrent indent and delete', () => {
    const one = listDoc([['a', 0], ['b', 0], ['c', 1]]);
    const two = new Y.Doc();
    Y.applyUpdate(two, Y.encodeStateAsUpdate(one));
    indentTask(one, ORIGIN, 'b');
    deleteTask(two, ORIGIN, 'a', true);
    Y.applyUpdate(one, Y.encodeStateAsUpdate(two));
    expect(outline(one)).toBe('b0 c1');
  });
});

describe('createTask', () => {
  test('the first task of an empty list', () => {
    const doc = new Y.Doc();
    const result = run(doc, (d) => createTask(d, ORIGIN));
    const [task] = tasksFromDoc(doc);
    expect(task).toMatchObject({ id: result.focusId, title: '', status: 'draft', depth: 0, createdAt: NOW, updatedAt: NOW, hasNotes: false });
    expect(task.id).toMatch(/^[0-9a-zA-Z]{12}$/);
    expect(task.pos).toMatch(/^V/);
    expect(taskNotesFragment(doc, task.id)).toBeInstanceOf(Y.XmlFragment);
  });

  test.each([
    ['after a task with a subtree', 'b', 'a0 b1 c2 N1 d1 e0'],
    ['after a leaf', 'c', 'a0 b1 c2 N2 d1 e0'],
    ['after the last task', 'e', 'a0 b1 c2 d1 e0 N0'],
    ['without a task', null, 'a0 b1 c2 d1 e0 N0'],
    ['after an unknown task', 'gone', 'a0 b1 c2 d1 e0 N0'],
  ])('%s', (_, after, expected) => {
    const doc = listDoc(TREE);
    const { focusId, changed, stamped } = run(doc, (d) => createTask(d, ORIGIN, after));
    expect(changed).toBe(true);
    expect(stamped).toEqual([focusId]);
    expect(outline(doc).replace(focusId!, 'N')).toBe(expected);
  });

  test('many tasks made one after the other keep their order', () => {
    const doc = new Y.Doc();
    let focus: string | null = null;
    const made: string[] = [];
    for (let i = 0; i < 30; i++) made.push((focus = createTask(doc, ORIGIN, focus).focusId!));
    expect(tasksFromDoc(doc).map((t) => t.id)).toEqual(made);
  });
});

describe('statuses', () => {
  // g
  //   p
  //     x (complete)
  //     y
  //   q (complete)
  // h
  const FAMILY = (q: TodoStatus): Row[] => [['g', 0], ['p', 1], ['x', 2, 'X', 'complete'], ['y', 2], ['q', 1, 'Q', q], ['h', 0]];
  const statuses = (doc: Y.Doc) => Object.fromEntries(tasksFromDoc(doc).map((t) => [t.id, t.status]));

  test('completing the last open child climbs two levels', () => {
    const doc = listDoc(FAMILY('complete'));
    const result = run(doc, (d) => toggleTaskComplete(d, ORIGIN, 'y'));
    expect(statuses(doc)).toMatchObject({ y: 'complete', p: 'complete', g: 'complete', h: 'todo' });
    expect(result.stamped).toEqual(['g', 'p', 'y']);
  });

  test('the climb stops at the first parent whose children differ', () => {
    const doc = listDoc(FAMILY('in_progress'));
    run(doc, (d) => cycleTaskStatus(d, ORIGIN, 'y', 1));
    run(doc, (d) => cycleTaskStatus(d, ORIGIN, 'y', 1));
    expect(statuses(doc)).toMatchObject({ y: 'complete', p: 'complete', g: 'todo' });
  });

  test('reopening a child reopens a parent whose children then all agree', () => {
    const doc = listDoc([['p', 0, 'P', 'complete'], ['x', 1, 'X', 'complete']]);
    run(doc, (d) => toggleTaskComplete(d, ORIGIN, 'x'));
    expect(statuses(doc)).toEqual({ p: 'todo', x: 'todo' });
  });

  test.each([
    ['draft', -1, 'draft'], ['draft', 1, 'todo'], ['in_progress', 1, 'complete'],
    ['released', 1, 'released'], ['released', -1, 'complete'],
  ] as const)('cycling %s by %s gives %s', (from, step, to) => {
    const doc = listDoc([['t', 0, 'T', from]]);
    const result = run(doc, (d) => cycleTaskStatus(d, ORIGIN, 't', step));
    expect(tasksFromDoc(doc)[0].status).toBe(to);
    expect(result.changed).toBe(from !== to);
  });

  test.each([['released', 'todo'], ['complete', 'todo'], ['draft', 'complete'], ['in_progress', 'complete']] as const)(
    'toggling %s gives %s', (from, to) => {
      const doc = listDoc([['t', 0, 'T', from]]);
      toggleTaskComplete(doc, ORIGIN, 't');
      expect(tasksFromDoc(doc)[0].status).toBe(to);
    });

  test('unknown ids change nothing', () => {
    const doc = listDoc(TREE);
    expect(run(doc, (d) => cycleTaskStatus(d, ORIGIN, 'gone', 1))).toMatchObject({ changed: false, focusId: null });
    expect(run(doc, (d) => toggleTaskComplete(d, ORIGIN, 'gone'))).toMatchObject({ changed: false, focusId: null });
  });
});

describe('deleteTask and retitleTask', () => {
  test.each([
    ['a titled task without force', [...TREE], 'd', false, SAME, 'd'],
    ['a titled task with force', [...TREE], 'b', true, 'a0 d1 e0', 'a'],
    ['the first task with its subtree', [...TREE], 'a', true, 'e0', 'e'],
    ['the last task', [...TREE], 'e', true, 'a0 b1 c2 d1', 'd'],
    ['an empty task without force', [['a', 0], ['b', 1, '']] as Row[], 'b', false, 'a0', 'a'],
    ['an empty task with titled subtasks, without force', [['a', 0, ''], ['b', 1]] as Row[], 'a', false, 'a0 b1', 'a'],
    ['the only task', [['a', 0, '']] as Row[], 'a', false, '', null],
    ['an unknown task', [...TREE], 'gone', true, SAME, null],
  ])('%s', (_, rows, id, force, expected, focus) => {
    const doc = listDoc(rows);
    const before = outline(doc);
    const result = run(doc, (d) => deleteTask(d, ORIGIN, id, force));
    expect(outline(doc)).toBe(expected);
    expect(result).toMatchObject({ focusId: focus, changed: expected !== before, stamped: [] });
  });

  test('a title is stored only when it differs', () => {
    const doc = listDoc(TREE);
    expect(run(doc, (d) => retitleTask(d, ORIGIN, 'b', 'B'))).toMatchObject({ changed: false, stamped: [] });
    expect(run(doc, (d) => retitleTask(d, ORIGIN, 'b', 'Buy milk'))).toMatchObject({ changed: true, focusId: 'b', stamped: ['b'] });
    expect(tasksFromDoc(doc)[1].title).toBe('Buy milk');
    expect(run(doc, (d) => retitleTask(d, ORIGIN, 'gone', 'x'))).toMatchObject({ changed: false, focusId: null });
  });
});

test('the description fragment is made on demand, once', () => {
  const doc = listDoc(TREE);
  expect(taskNotesFragment(doc, 'a')).toBeUndefined();
  const origins: unknown[] = [];
  doc.on('afterTransaction', (tr: Y.Transaction) => origins.push(tr.origin));
  const notes = ensureNotesFragment(doc, ORIGIN, 'a')!;
  expect(ensureNotesFragment(doc, ORIGIN, 'a')).toBe(notes);
  expect(taskNotesFragment(doc, 'a')).toBe(notes);
  expect(origins).toEqual([ORIGIN]);
  expect(ensureNotesFragment(doc, ORIGIN, 'gone')).toBeNull();
  expect(tasksFromDoc(doc)[0].hasNotes).toBe(false);
  const paragraph = new Y.XmlElement('paragraph');
  paragraph.insert(0, [new Y.XmlText('call back')]);
  notes.insert(0, [paragraph]);
  expect(tasksFromDoc(doc)[0].hasNotes).toBe(true);
});
