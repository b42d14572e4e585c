// The editable outline driven by keys alone, against a real document: the
// nesting it builds, title drafts and their normal form, what a filter locks,
// and an undo that leaves other people's changes alone.
import { act, useMemo, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as Y from 'yjs';
import { TooltipProvider } from '../../ui/tooltip';
import { EMPTY_FILTER, filterActive, filterTasksKeepingAncestors, taskPasses, type TodoFilter } from '../filters';
import { createTask, indentTask, retitleTask, tasksFromDoc } from '../tasks';
import { NO_SELECTION, useBranches, useTodoTasks, useTodoUndo, type TodoSelection } from './listState';
import { TITLE_DRAFT_MS, TodoList } from './TodoList';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  host = document.createElement('div');
  document.body.appendChild(host);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  host.remove();
  vi.useRealTimers();
});

function List({ doc, filter = EMPTY_FILTER }: { doc: Y.Doc; filter?: TodoFilter }) {
  const origin = useMemo(() => ({ view: 'test' }), []);
  const tasks = useTodoTasks(doc);
  const [selection, setSelection] = useState<TodoSelection>(NO_SELECTION);
  const filtering = filterActive(filter);
  const visible = useMemo(() => (filtering
    ? filterTasksKeepingAncestors(tasks, (t) => taskPasses(t, filter), selection.id)
    : { rows: tasks, supporting: new Set<string>() }), [tasks, filter, filtering, selection.id]);
  const branches = useBranches(visible.rows);
  const undo = useTodoUndo(doc, origin, () => selection);
  return (
    <TooltipProvider>
      <TodoList doc={doc} origin={origin} tasks={tasks} rows={visible.rows} supporting={visible.supporting}
        branches={branches} filtering={filtering} presence={new Map()} selection={selection} onSelect={setSelection}
        onOpenDescription={() => {}} undo={undo} isMac={false} wide descriptionButton={false} today={0} />
    </TooltipProvider>
  );
}

async function render(doc: Y.Doc, filter?: TodoFilter) {
  root = createRoot(host);
  await act(async () => root!.render(<List doc={doc} filter={filter} />));
}

const field = () => host.querySelector<HTMLInputElement>('input[aria-label="Task title"]');
const focused = () => document.activeElement as HTMLElement;
const outline = (doc: Y.Doc) => tasksFromDoc(doc).map((t) => `${'  '.repeat(t.depth)}${t.title}`);

async function key(key: string, mods: { shift?: boolean; ctrl?: boolean } = {}) {
  await act(async () => {
    focused().dispatchEvent(new KeyboardEvent('keydown', {
      key, shiftKey: !!mods.shift, ctrlKey: !!mods.ctrl, bubbles: true, cancelable: true,
    }));
  });
}

async function type(text: string) {
  const input = field();
  if (!input) throw new Error('no title field');
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, input.value + text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const addButton = () => host.querySelector<HTMLButtonElement>('[data-add-task]')!;

describe('keys alone', () => {
  test('build a nested list: Enter makes the next task, Tab and shift+Tab nest it, Escape ends', async () => {
    const doc = new Y.Doc();
    await render(doc);
    expect(addButton().textContent).toBe('Type your first task');
    await act(async () => addButton().click());
    await type('Groceries');
    await key('Enter');
    await type('Milk');
    await key('Tab');
    await key('Enter');
    await type('Eggs');
    await key('Enter');
    await key('Tab', { shift: true });
    await type('Laundry');
    await key('Escape');
    expect(outline(doc)).toEqual(['Groceries', '  Milk', '  Eggs', 'Laundry']);
    expect(field()).toBeNull();
    expect(focused().getAttribute('aria-selected')).toBe('true');
    expect(focused().dataset.taskId).toBe(tasksFromDoc(doc)[3].id);
    expect(addButton().textContent).toBe('New task');

    // On the selected row: up twice, move it down past its sibling, complete it.
    await key('ArrowUp');
    await key('ArrowUp');
    await key('ArrowDown', { ctrl: true });
    expect(outline(doc)).toEqual(['Groceries', '  Eggs', '  Milk', 'Laundry']);
    await key('x');
    expect(tasksFromDoc(doc).map((t) => t.status)).toEqual(['draft', 'draft', 'complete', 'draft']);
  });

  test('Backspace on an empty title deletes the task and edits the one before', async () => {
    const doc = new Y.Doc();
    await render(doc);
    await act(async () => addButton().click());
    await type('First');
    await key('Enter');
    await key('Backspace');
    expect(outline(doc)).toEqual(['First']);
    expect(field()!.value).toBe('First');
    // A titled task stays.
    await key('Backspace');
    expect(outline(doc)).toEqual(['First']);
  });
});

describe('title drafts', () => {
  test('are written as typed 400 ms after the last key, and stored in normal form when editing ends', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const doc = new Y.Doc();
    await render(doc);
    await act(async () => addButton().click());
    await type('Ship !h');
    await act(async () => { vi.advanceTimersByTime(TITLE_DRAFT_MS - 1); });
    expect(outline(doc)).toEqual(['']);
    await act(async () => { vi.advanceTimersByTime(1); });
    expect(outline(doc)).toEqual(['Ship !h']);
    await type(' #ops');
    await key('Tab'); // a structural key commits first (nothing to indent under here)
    expect(outline(doc)).toEqual(['Ship !high #ops']);
    expect(field()!.value).toBe('Ship !high #ops');
    await type(' /2030-01-02 !l');
    // The first Escape closes the completion of "!l", the second ends editing.
    expect(host.querySelector('[role="listbox"][aria-label="Complete token"]')).not.toBeNull();
    await key('Escape');
    expect(host.querySelector('[role="listbox"]')).toBeNull();
    expect(field()).not.toBeNull();
    await key('Escape');
    expect(outline(doc)).toEqual(['Ship !high #ops /2030-01-02 !low']);
  });

  test('the last draft is committed when the list closes', async () => {
    const doc = new Y.Doc();
    await render(doc);
    await act(async () => addButton().click());
    await type('Leaving !m');
    await act(async () => root!.unmount());
    root = null;
    expect(outline(doc)).toEqual(['Leaving !medium']);
  });
});

describe('with a filter', () => {
  test('structure is locked: no new task, no indent, Enter only ends editing', async () => {
    const doc = new Y.Doc();
    const a = createTask(doc, 'seed').focusId!;
    retitleTask(doc, 'seed', a, 'Parent');
    const b = createTask(doc, 'seed', a).focusId!;
    retitleTask(doc, 'seed', b, 'Child #x');
    indentTask(doc, 'seed', b);
    await render(doc, { ...EMPTY_FILTER, tags: ['x'] });
    expect(addButton().disabled).toBe(true);
    expect(addButton().textContent).toBe('Clear the filters to add tasks');
    const rows = [...host.querySelectorAll<HTMLElement>('[role="treeitem"]')];
    expect(rows.map((r) => r.className.includes('opacity-50'))).toEqual([true, false]);
    await act(async () => rows[1].focus());
    await key('Tab');
    await key('n');
    await key('Enter');
    await key('Enter');
    expect(outline(doc)).toEqual(['Parent', '  Child #x']);
    expect(field()).toBeNull();
  });
});

test('undo takes back this list\'s own change and leaves another person\'s alone', async () => {
  const doc = new Y.Doc();
  const other = createTask(doc, 'remote').focusId!;
  retitleTask(doc, 'remote', other, 'Theirs');
  await render(doc);
  await act(async () => addButton().click());
  await type('Mine');
  await key('Escape');
  retitleTask(doc, 'remote', other, 'Theirs, renamed');
  await act(async () => {});
  await key('z', { ctrl: true });
  expect(outline(doc)).toEqual(['Theirs, renamed']);
  await key('z', { ctrl: true, shift: true });
  expect(outline(doc)).toEqual(['Theirs, renamed', 'Mine']);
});
