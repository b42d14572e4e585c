// The live state of an open list: its rows re-read once per microtask after
// any change, an undo history of this view's own changes, the remembered
// selection, and who else is on which row.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { computeBranches } from '../filters';
import { buildRowPresence, type RowPresence } from '../presence';
import { tasksFromDoc, tasksMap, type TaskRecord } from '../tasks';

export interface TodoSelection {
  id: string | null;
  editing: boolean;
}

export const NO_SELECTION: TodoSelection = { id: null, editing: false };

// For as long as the page lives: returning to a list restores its selection.
const remembered = new Map<string, TodoSelection>();

export const rememberedSelection = (noteId: string): TodoSelection => remembered.get(noteId) ?? NO_SELECTION;

export function rememberSelection(noteId: string, selection: TodoSelection): void {
  if (selection.id) remembered.set(noteId, selection);
  else remembered.delete(noteId);
}

const sameTask = (a: TaskRecord, b: TaskRecord) =>
  a.title === b.title && a.status === b.status && a.depth === b.depth && a.pos === b.pos
  && a.createdAt === b.createdAt && a.updatedAt === b.updatedAt && a.hasNotes === b.hasNotes;

/**
 * Keeps the previous record object of every unchanged task, so rows drawn
 * from it skip rendering after a change elsewhere in the list.
 */
export function keepUnchanged(previous: readonly TaskRecord[], next: TaskRecord[]): TaskRecord[] {
  if (previous.length === 0) return next;
  const byId = new Map(previous.map((t) => [t.id, t]));
  let same = previous.length === next.length;
  for (let i = 0; i < next.length; i++) {
    const old = byId.get(next[i].id);
    if (old && sameTask(old, next[i])) next[i] = old;
    if (next[i] !== previous[i]) same = false;
  }
  return same ? (previous as TaskRecord[]) : next;
}

/** The task records of a document, re-read once per microtask after any change inside "todoTasks". */
export function useTodoTasks(doc: Y.Doc): TaskRecord[] {
  const [tasks, setTasks] = useState<TaskRecord[]>(() => tasksFromDoc(doc));
  useEffect(() => {
    let live = true;
    let queued = false;
    const map = tasksMap(doc);
    const reread = () => {
      queued = false;
      if (live) setTasks((previous) => keepUnchanged(previous, tasksFromDoc(doc)));
    };
    const onChange = () => {
      if (queued) return;
      queued = true;
      queueMicrotask(reread);
    };
    map.observeDeep(onChange);
    reread();
    return () => {
      live = false;
      map.unobserveDeep(onChange);
    };
  }, [doc]);
  return tasks;
}

/** Connectors per row, each row's array kept while it is unchanged. */
export function useBranches(rows: readonly TaskRecord[]): Map<string, readonly boolean[]> {
  const previous = useRef(new Map<string, readonly boolean[]>());
  return useMemo(() => {
    const next = new Map<string, readonly boolean[]>();
    const all = computeBranches(rows);
    rows.forEach((row, i) => {
      const old = previous.current.get(row.id);
      const line = all[i];
      next.set(row.id, old && old.length === line.length && old.every((v, k) => v === line[k]) ? old : line);
    });
    previous.current = next;
    return next;
  }, [rows]);
}

/**
 * An undo history of "todoTasks" that follows only changes carrying `origin`,
 * so undo never reverts anyone else's work. Each step remembers the
 * selection it was made from.
 */
export function useTodoUndo(doc: Y.Doc, origin: object, selection: () => TodoSelection): Y.UndoManager | null {
  const selectionRef = useRef(selection);
  selectionRef.current = selection;
  const [manager, setManager] = useState<Y.UndoManager | null>(null);
  useEffect(() => {
    const made = new Y.UndoManager(tasksMap(doc), { trackedOrigins: new Set([origin]), captureTimeout: 500 });
    made.on('stack-item-added', ({ stackItem }: { stackItem: { meta: Map<string, unknown> } }) => {
      if (!stackItem.meta.has('selection')) stackItem.meta.set('selection', selectionRef.current());
    });
    setManager(made);
    return () => {
      made.destroy();
      setManager(null);
    };
  }, [doc, origin]);
  return manager;
}

/** Other people on each row, rebuilt on every change of presence. */
export function useRowPresence(awareness: Awareness | null): Map<string, RowPresence[]> {
  const [rows, setRows] = useState<Map<string, RowPresence[]>>(() => new Map());
  useEffect(() => {
    if (!awareness) return undefined;
    const rebuild = () => setRows(buildRowPresence(awareness.getStates(), awareness.clientID));
    awareness.on('change', rebuild);
    rebuild();
    return () => awareness.off('change', rebuild);
  }, [awareness]);
  return rows;
}

/** While a title is typed, the counters catch up with its text this long after the last change. */
export const COUNTS_CATCH_UP_MS = 1000;

/**
 * The tasks as the counters and filters see them: a new list only when a
 * title or status changed, or tasks came or went, so moving or indenting a
 * task recounts nothing. While `typing`, a change of titles alone waits until
 * the typing pauses: recounting a long list on every written draft would
 * hold up the keys.
 */
export function useCountedTasks(tasks: TaskRecord[], typing: boolean): TaskRecord[] {
  const previous = useRef(tasks);
  const [caughtUp, setCaughtUp] = useState(0);
  const waitingFor = useRef<TaskRecord[] | null>(null);
  const counted = useMemo(() => {
    const old = previous.current;
    let change: 'none' | 'titles' | 'other' = old.length === tasks.length ? 'none' : 'other';
    if (change === 'none' && old !== tasks) {
      const byId = new Map(old.map((t) => [t.id, t]));
      for (const t of tasks) {
        const o = byId.get(t.id);
        if (!o || o.status !== t.status) {
          change = 'other';
          break;
        }
        if (o.title !== t.title) change = 'titles';
      }
    }
    waitingFor.current = null;
    if (change === 'other' || (change === 'titles' && !typing)) previous.current = tasks;
    else if (change === 'titles') waitingFor.current = tasks;
    return previous.current;
    // `caughtUp` is how the timer below brings the waiting list in.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [tasks, typing, caughtUp]);
  useEffect(() => {
    if (!waitingFor.current) return undefined;
    const timer = setTimeout(() => {
      if (waitingFor.current) previous.current = waitingFor.current;
      setCaughtUp((n) => n + 1);
    }, COUNTS_CATCH_UP_MS);
    return () => clearTimeout(timer);
  }, [tasks, typing, caughtUp]);
  return counted;
}
