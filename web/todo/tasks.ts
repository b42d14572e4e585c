// The tasks of a to-do note: their storage in the note's document, the lenient
// reader, and the list operations. Every write is one transaction carrying the
// caller's origin and stamps "updatedAt" on each task it changes.
import * as Y from 'yjs';
import { mintTaskId } from '../sync/ids';
import { keyBetween, keysBetween } from './orderKeys';

export const TODO_STATUS_ORDER = ['draft', 'todo', 'in_progress', 'complete', 'released'] as const;
export type TodoStatus = (typeof TODO_STATUS_ORDER)[number];
export const isDoneStatus = (s: string) => s === 'complete' || s === 'released';

export const STATUS_LABELS: Record<TodoStatus, string> = {
  draft: 'Draft', todo: 'Todo', in_progress: 'In progress', complete: 'Complete', released: 'Released',
};

export interface TaskRecord {
  id: string;
  title: string;
  status: TodoStatus;
  depth: number;
  pos: string;
  createdAt: number;
  updatedAt: number;
  hasNotes: boolean;
}

/** Where the focus should go after an operation, and whether the document changed. */
export interface OpResult { focusId: string | null; changed: boolean }

export const tasksMap = (doc: Y.Doc) => doc.getMap<Y.Map<unknown>>('todoTasks');
export const docHasTodoContent = (doc: Y.Doc) => tasksMap(doc).size > 0;

function taskMap(doc: Y.Doc, id: string): Y.Map<unknown> | null {
  const task = tasksMap(doc).get(id);
  return task instanceof Y.Map ? task : null;
}

export function taskNotesFragment(doc: Y.Doc, id: string): Y.XmlFragment | undefined {
  const notes = taskMap(doc, id)?.get('notes');
  return notes instanceof Y.XmlFragment ? notes : undefined;
}

// --- reading ---------------------------------------------------------------------

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const STATUSES: ReadonlySet<string> = new Set(TODO_STATUS_ORDER);

/** The task records in list order, read leniently, with depths repaired. */
export function tasksFromDoc(doc: Y.Doc): TaskRecord[] {
  const tasks: TaskRecord[] = [];
  tasksMap(doc).forEach((value, id) => {
    if (!(value instanceof Y.Map)) return;
    const title = value.get('title');
    const status = value.get('status');
    const depth = value.get('depth');
    const pos = value.get('pos');
    const createdAt = value.get('createdAt');
    const updatedAt = value.get('updatedAt');
    const notes = value.get('notes');
    tasks.push({
      id,
      title: typeof title === 'string' ? title : '',
      status: STATUSES.has(status as string) ? (status as TodoStatus) : 'todo',
      depth: finite(depth) ? Math.max(0, Math.floor(depth)) : 0,
      pos: typeof pos === 'string' ? pos : '',
      createdAt: finite(createdAt) ? createdAt : 0,
      updatedAt: finite(updatedAt) ? updatedAt : 0,
      hasNotes: notes instanceof Y.XmlFragment && hasText(notes),
    });
  });
  tasks.sort((a, b) => (a.pos < b.pos ? -1 : a.pos > b.pos ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  let previous = -1;
  for (const task of tasks) {
    task.depth = Math.min(task.depth, previous + 1);
    previous = task.depth;
  }
  return tasks;
}

/** Whether a description holds any text other than white space. */
function hasText(node: Y.XmlFragment | Y.XmlElement): boolean {
  for (let child = node.firstChild; child !== null; child = child.nextSibling) {
    if (child instanceof Y.XmlText ? /\S/.test(child.toString()) : child instanceof Y.XmlElement && hasText(child)) return true;
  }
  return false;
}

/** The task records of a document rebuilt from stored updates (the throw-away document is always destroyed). */
export function stateToTasks(updates: readonly Uint8Array[]): TaskRecord[] {
  const doc = new Y.Doc();
  try {
    for (const u of updates) Y.applyUpdate(doc, u);
    return tasksFromDoc(doc);
  } finally {
    doc.destroy();
  }
}

// --- structure of the read rows ---------------------------------------------------------

/** The index just past the subtree of the row at `index`. */
export function subtreeEnd(rows: readonly TaskRecord[], index: number): number {
  const depth = rows[index].depth;
  let end = index + 1;
  while (end < rows.length && rows[end].depth > depth) end++;
  return end;
}

/** The index of the parent of the row at `index`, or -1 at the top level. */
export function parentIndex(rows: readonly TaskRecord[], index: number): number {
  const depth = rows[index].depth;
  for (let i = index - 1; i >= 0; i--) if (rows[i].depth < depth) return i;
  return -1;
}

/** The first key after the row at `from - 1` that is greater than `lower` (rows with equal keys are skipped). */
function nextGreaterKey(rows: readonly TaskRecord[], from: number, lower: string | null): string | null {
  for (let i = from; i < rows.length; i++) if (lower === null || rows[i].pos > lower) return rows[i].pos;
  return null;
}

const NO_CHANGE = (focusId: string | null = null): OpResult => ({ focusId, changed: false });

// --- operations ---------------------------------------------------------------------------

/** A new empty draft task right after the subtree of `afterId` at its depth, or at the end at depth 0. */
export function createTask(doc: Y.Doc, origin: unknown, afterId?: string | null): OpResult {
  const rows = tasksFromDoc(doc);
  const after = afterId == null ? -1 : rows.findIndex((r) => r.id === afterId);
  const at = after >= 0 ? subtreeEnd(rows, after) : rows.length;
  const depth = after >= 0 ? rows[after].depth : 0;
  const lower = at > 0 ? rows[at - 1].pos : null;
  const pos = keyBetween(lower, nextGreaterKey(rows, at, lower));
  const id = mintTaskId();
  const now = Date.now();
  doc.transact(() => {
    const task = new Y.Map<unknown>();
    task.set('title', '');
    task.set('status', 'draft');
    task.set('depth', depth);
    task.set('pos', pos);
    task.set('createdAt', now);
    task.set('updatedAt', now);
    task.set('notes', new Y.XmlFragment());
    tasksMap(doc).set(id, task);
  }, origin);
  return { focusId: id, changed: true };
}

export function retitleTask(doc: Y.Doc, origin: unknown, id: string, title: string): OpResult {
  const task = taskMap(doc, id);
  if (!task) return NO_CHANGE();
  if (task.get('title') === title) return NO_CHANGE(id);
  doc.transact(() => {
    task.set('title', title);
    task.set('updatedAt', Date.now());
  }, origin);
  return { focusId: id, changed: true };
}

/** Writes the given fields of the given tasks in one transaction, skipping values already stored. */
function writeTasks(doc: Y.Doc, origin: unknown, changes: ReadonlyArray<[string, Record<string, unknown>]>): boolean {
  const map = tasksMap(doc);
  const pending = changes.filter(([id, fields]) => {
    const task = map.get(id);
    return task instanceof Y.Map && Object.entries(fields).some(([k, v]) => task.get(k) !== v);
  });
  if (pending.length === 0) return false;
  const now = Date.now();
  doc.transact(() => {
    for (const [id, fields] of pending) {
      const task = map.get(id) as Y.Map<unknown>;
      for (const [k, v] of Object.entries(fields)) if (task.get(k) !== v) task.set(k, v);
      task.set('updatedAt', now);
    }
  }, origin);
  return true;
}

function shiftSubtree(doc: Y.Doc, origin: unknown, id: string, by: 1 | -1): OpResult {
  const rows = tasksFromDoc(doc);
  const index = rows.findIndex((r) => r.id === id);
  if (index < 0) return NO_CHANGE();
  const row = rows[index];
  if (by === 1 && (index === 0 || row.depth > rows[index - 1].depth)) return NO_CHANGE(id);
  if (by === -1 && row.depth === 0) return NO_CHANGE(id);
  const changes = rows.slice(index, subtreeEnd(rows, index)).map((r): [string, Record<string, unknown>] => [r.id, { depth: r.depth + by }]);
  return { focusId: id, changed: writeTasks(doc, origin, changes) };
}

/** The task and its subtree one level deeper; nothing for the first task or one already a level below its predecessor. */
export const indentTask = (doc: Y.Doc, origin: unknown, id: string) => shiftSubtree(doc, origin, id, 1);
/** The task and its subtree one level shallower; nothing at the top level. */
export const outdentTask = (doc: Y.Doc, origin: unknown, id: string) => shiftSubtree(doc, origin, id, -1);

/** Gives the rows of `order` (which replace rows[from, to)) fresh ascending keys in that order. */
function rekey(doc: Y.Doc, origin: unknown, rows: readonly TaskRecord[], from: number, to: number, order: readonly TaskRecord[]): boolean {
  const lower = from > 0 ? rows[from - 1].pos : null;
  const keys = keysBetween(lower, nextGreaterKey(rows, to, lower), order.length);
  return writeTasks(doc, origin, order.map((r, i): [string, Record<string, unknown>] => [r.id, { pos: keys[i] }]));
}

/** Swaps the task's subtree with that of its previous sibling. */
export function moveTaskUp(doc: Y.Doc, origin: unknown, id: string): OpResult {
  const rows = tasksFromDoc(doc);
  const index = rows.findIndex((r) => r.id === id);
  if (index < 0) return NO_CHANGE();
  const depth = rows[index].depth;
  let sibling = index - 1;
  while (sibling >= 0 && rows[sibling].depth > depth) sibling--;
  if (sibling < 0 || rows[sibling].depth < depth) return NO_CHANGE(id);
  const end = subtreeEnd(rows, index);
  const order = [...rows.slice(index, end), ...rows.slice(sibling, index)];
  return { focusId: id, changed: rekey(doc, origin, rows, sibling, end, order) };
}

/** Swaps the task's subtree with that of its next sibling. */
export function moveTaskDown(doc: Y.Doc, origin: unknown, id: string): OpResult {
  const rows = tasksFromDoc(doc);
  const index = rows.findIndex((r) => r.id === id);
  if (index < 0) return NO_CHANGE();
  const end = subtreeEnd(rows, index);
  if (end >= rows.length || rows[end].depth !== rows[index].depth) return NO_CHANGE(id);
  const siblingEnd = subtreeEnd(rows, end);
  const order = [...rows.slice(end, siblingEnd), ...rows.slice(index, end)];
  return { focusId: id, changed: rekey(doc, origin, rows, index, siblingEnd, order) };
}

/**
 * Sets a task's status and lets the change climb: a parent whose direct
 * children now all share one status takes it, and so on up to the first
 * parent where that does not hold.
 */
function setStatus(doc: Y.Doc, origin: unknown, rows: TaskRecord[], index: number, status: TodoStatus): boolean {
  const changes: Array<[string, Record<string, unknown>]> = [[rows[index].id, { status }]];
  rows[index] = { ...rows[index], status };
  for (let child = index, parent = parentIndex(rows, child); parent >= 0; child = parent, parent = parentIndex(rows, parent)) {
    const end = subtreeEnd(rows, parent);
    const childDepth = rows[parent].depth + 1;
    const shared = rows[child].status;
    let all = true;
    for (let i = parent + 1; i < end && all; i++) if (rows[i].depth === childDepth && rows[i].status !== shared) all = false;
    if (!all || rows[parent].status === shared) break;
    rows[parent] = { ...rows[parent], status: shared };
    changes.push([rows[parent].id, { status: shared }]);
  }
  return writeTasks(doc, origin, changes);
}

/** One step along the status order; nothing past either end. */
export function cycleTaskStatus(doc: Y.Doc, origin: unknown, id: string, step: 1 | -1): OpResult {
  const rows = tasksFromDoc(doc);
  const index = rows.findIndex((r) => r.id === id);
  if (index < 0) return NO_CHANGE();
  const next = TODO_STATUS_ORDER[TODO_STATUS_ORDER.indexOf(rows[index].status) + step];
  if (!next) return NO_CHANGE(id);
  return { focusId: id, changed: setStatus(doc, origin, rows, index, next) };
}

/** A done task becomes "todo", any other "complete". */
export function toggleTaskComplete(doc: Y.Doc, origin: unknown, id: string): OpResult {
  const rows = tasksFromDoc(doc);
  const index = rows.findIndex((r) => r.id === id);
  if (index < 0) return NO_CHANGE();
  const next: TodoStatus = isDoneStatus(rows[index].status) ? 'todo' : 'complete';
  return { focusId: id, changed: setStatus(doc, origin, rows, index, next) };
}

/**
 * Removes the task with its subtree. Without `force` (Backspace on an empty
 * title) only when no title in the subtree has text, so a stray key never
 * takes named subtasks with it.
 */
export function deleteTask(doc: Y.Doc, origin: unknown, id: string, force: boolean): OpResult {
  const rows = tasksFromDoc(doc);
  const index = rows.findIndex((r) => r.id === id);
  if (index < 0) return NO_CHANGE();
  const end = subtreeEnd(rows, index);
  const subtree = rows.slice(index, end);
  if (!force && subtree.some((r) => r.title !== '')) return NO_CHANGE(id);
  doc.transact(() => {
    const map = tasksMap(doc);
    for (const r of subtree) map.delete(r.id);
  }, origin);
  const focusId = index > 0 ? rows[index - 1].id : end < rows.length ? rows[end].id : null;
  return { focusId, changed: true };
}

/**
 * The task's description fragment, created empty when missing; null for an
 * unknown task. Creating the empty fragment does not count as an edit of the
 * task, so "updatedAt" is left alone.
 */
export function ensureNotesFragment(doc: Y.Doc, origin: unknown, id: string): Y.XmlFragment | null {
  const task = taskMap(doc, id);
  if (!task) return null;
  const existing = task.get('notes');
  if (existing instanceof Y.XmlFragment) return existing;
  const fragment = new Y.XmlFragment();
  doc.transact(() => task.set('notes', fragment), origin);
  return fragment;
}
