// The counters' view of the tasks: moves recount nothing, typing recounts once it pauses.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, test, vi } from 'vitest';
import type { TaskRecord } from '../tasks';
import { COUNTS_CATCH_UP_MS, useCountedTasks } from './listState';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => vi.useRealTimers());

const task = (id: string, title: string, extra: Partial<TaskRecord> = {}): TaskRecord => ({
  id, title, status: 'todo', depth: 0, pos: id, createdAt: 1, updatedAt: 1, hasNotes: false, ...extra,
});

test('a move keeps the counted list; a typed title waits for a pause, a status change does not', async () => {
  vi.useFakeTimers();
  let seen: TaskRecord[] = [];
  function Probe({ tasks, typing }: { tasks: TaskRecord[]; typing: boolean }) {
    seen = useCountedTasks(tasks, typing);
    return null;
  }
  const root = createRoot(document.createElement('div'));
  const render = (tasks: TaskRecord[], typing: boolean) => act(async () => root.render(<Probe tasks={tasks} typing={typing} />));

  const first = [task('a', 'Alpha'), task('b', 'Beta')];
  await render(first, false);
  expect(seen).toBe(first);
  await render([task('b', 'Beta', { pos: '0' }), task('a', 'Alpha', { depth: 1 })], false);
  expect(seen).toBe(first);

  const typed = [task('a', 'Alpha #x'), task('b', 'Beta')];
  await render(typed, true);
  expect(seen).toBe(first);
  await act(async () => { vi.advanceTimersByTime(COUNTS_CATCH_UP_MS - 1); });
  expect(seen).toBe(first);
  await act(async () => { vi.advanceTimersByTime(1); });
  expect(seen).toBe(typed);

  const completed = [task('a', 'Alpha #x', { status: 'complete' }), task('b', 'Beta #y')];
  await render(completed, true);
  expect(seen).toBe(completed);
  const done = [task('a', 'Alpha #x!', { status: 'complete' }), task('b', 'Beta #y')];
  await render(done, true);
  await render(done, false);
  expect(seen).toBe(done);
  await act(async () => root.unmount());
});
