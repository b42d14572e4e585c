// The figures of a small list, wide and narrow, and the filter they drive.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EMPTY_FILTER, type TodoFilter } from '../filters';
import type { TaskRecord, TodoStatus } from '../tasks';
import { TodoStats, type TodoStatsProps } from './TodoStats';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

const task = (id: string, status: TodoStatus, title: string, depth = 0): TaskRecord =>
  ({ id, title, status, depth, pos: id, createdAt: 1, updatedAt: 1, hasNotes: false });

// Five tasks: two done, one open and overdue, one open and due today, a done
// one due yesterday that counts as neither.
const TASKS = [
  task('a', 'draft', 'Sketch the plan #design !h'),
  task('b', 'in_progress', 'Write it up /yesterday @ana'),
  task('c', 'todo', 'Review #design /today !h @bo'),
  task('d', 'complete', 'Book a room /yesterday'),
  task('e', 'released', 'Ship #Release'),
];

function render(overrides: Partial<TodoStatsProps> = {}) {
  const onFilterChange = vi.fn<(f: TodoFilter) => void>();
  const props: TodoStatsProps = {
    tasks: TASKS, filter: EMPTY_FILTER, onFilterChange, shownCount: TASKS.length, wide: true,
    member: (handle) => (handle === 'ana' ? { name: 'Ana Lima', photoURL: null } : null),
    ...overrides,
  };
  const host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
  act(() => root!.render(<TodoStats {...props} />));
  return { host, onFilterChange };
}

const button = (host: HTMLElement, group: string, text: string) => {
  const section = host.querySelector(`section[aria-label="${group}"]`)!;
  return [...section.querySelectorAll('button')].find((b) => b.textContent!.includes(text))!;
};

describe('TodoStats', () => {
  it('shows the figures of the list in the wide column', () => {
    const { host } = render();
    const text = host.textContent!;
    expect(text).toContain('5 tasks');
    expect(text).toContain('40% done');
    const bar = host.querySelector('[role="progressbar"]')!;
    expect(bar.getAttribute('aria-label')).toBe('2 of 5 tasks done');
    expect([...bar.children].map((s) => s.getAttribute('data-status-segment')))
      .toEqual(['released', 'complete', 'in_progress', 'todo', 'draft']);
    const lines = [...host.querySelectorAll('dt')].map((dt) => `${dt.textContent}=${dt.nextElementSibling!.textContent}`);
    expect(lines).toEqual(['Total=5', 'Done=2', 'Overdue=1', 'Due today=1']);
    // The filter's offers with their counts: tags grouped by name, the member by name.
    expect([...host.querySelectorAll('section h3')].map((h) => h.textContent)).toEqual(['Status', 'Priority', 'Assignee', 'Tags']);
    expect(button(host, 'Tags', '#design').textContent).toBe('#design2');
    expect(button(host, 'Assignee', 'Ana Lima').textContent).toBe('AL' + 'Ana Lima1');
    expect(button(host, 'Assignee', '@bo')).toBeTruthy();
    expect(host.textContent).not.toContain('shown');
  });

  it('toggles a filter value, and clears from the shown footer', () => {
    const { host, onFilterChange } = render();
    act(() => button(host, 'Priority', 'High').click());
    expect(onFilterChange).toHaveBeenLastCalledWith({ ...EMPTY_FILTER, priorities: ['high'] });
    act(() => root!.unmount());

    const filter = { ...EMPTY_FILTER, tags: ['design'] };
    const second = render({ filter, shownCount: 2 });
    expect(button(second.host, 'Tags', '#design').getAttribute('aria-pressed')).toBe('true');
    act(() => button(second.host, 'Tags', '#design').click());
    expect(second.onFilterChange).toHaveBeenLastCalledWith(EMPTY_FILTER);
    expect(second.host.textContent).toContain('2/5 shown');
    const clear = [...second.host.querySelectorAll('button')].find((b) => b.textContent === 'Clear filters')!;
    act(() => clear.click());
    expect(second.onFilterChange).toHaveBeenLastCalledWith(EMPTY_FILTER);
  });

  it('says it all on one line on narrower screens, with the filter menu', () => {
    const { host, onFilterChange } = render({ wide: false });
    expect(host.querySelector('[data-todo-stats-line]')!.textContent).toBe('5 tasks · 2 done · 1 overdue · 1 due today');
    const trigger = host.querySelector<HTMLElement>('button[aria-label="Filter tasks"]')!;
    act(() => { trigger.focus(); trigger.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); });
    const menu = document.querySelector('[role="menu"]')!;
    expect([...menu.querySelectorAll('[role="group"]')].map((g) => g.getAttribute('aria-label'))).toEqual(['Status', 'Priority', 'Assignee', 'Tags']);
    const high = [...menu.querySelectorAll('[role="menuitemcheckbox"]')].find((i) => i.textContent!.startsWith('High'))!;
    act(() => (high as HTMLElement).click());
    expect(onFilterChange).toHaveBeenLastCalledWith({ ...EMPTY_FILTER, priorities: ['high'] });
    act(() => root!.unmount());

    const one = render({ wide: false, tasks: [TASKS[3]], filter: { ...EMPTY_FILTER, statuses: ['complete'] }, shownCount: 1 });
    expect(one.host.querySelector('[data-todo-stats-line]')!.textContent).toBe('1 task · 1 done · 1/1');
    expect(one.host.querySelector('button[aria-label="Filter tasks — filters active"]')).not.toBeNull();
  });
});
