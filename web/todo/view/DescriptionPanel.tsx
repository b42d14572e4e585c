// The selected task's description: a right column on wide screens, a bottom
// sheet on narrow ones, with the task's title, status, its description editor
// and a footer of count and times.
import type { Editor } from '@tiptap/core';
import { Dialog as SheetPrimitive } from 'radix-ui';
import { lazy, Suspense, useCallback, useEffect, useReducer, useRef, useState, type ReactNode } from 'react';
import * as Y from 'yjs';
import { cn } from '../../ui/cn';
import { SheetContent, SheetTitle } from '../../ui/sheet';
import { timeLabel } from '../../workspace/labels';
import { useNow } from '../../workspace/useNow';
import { ensureNotesFragment, STATUS_LABELS, taskNotesFragment, tasksMap, type TaskRecord, type TodoStatus } from '../tasks';
import { STATUS_COLOURS } from './TodoStats';

// The editor (Tiptap and its highlighter) loads when a description is first shown.
const DescriptionEditor = lazy(() => import('./DescriptionEditor').then((m) => ({ default: m.DescriptionEditor })));

export const DESCRIPTION_MAX = 10000;
const PANEL_LABEL = 'Task description';
const ADD_LABEL = 'Add a description…';

/** The badge writes "In Progress" where the list writes "In progress". */
export const statusBadgeLabel = (status: TodoStatus) => (status === 'in_progress' ? 'In Progress' : STATUS_LABELS[status]);

/** Writes that only record when a description changed: never part of the list's undo. */
export const DESCRIPTION_STAMP_ORIGIN = Symbol('todo-description-stamp');
const STAMP_EVERY_MS = 2000;

export interface DescriptionPanelProps {
  doc: Y.Doc;
  task: TaskRecord | null;
  editable: boolean;
  origin: unknown;
  /** The task's title with its tokens, drawn by the list view. */
  titleNode: ReactNode;
  /** A column from 1024 px (320 px, 384 px from 1280 px); a bottom sheet below. */
  layout: 'column' | 'sheet';
  /** The sheet only. */
  open: boolean;
  onClose(): void;
  /** Escape inside the description: back to the task row. */
  onEscape(): void;
  /** Bumps when the description should take the keyboard (creating it when missing and editable). */
  focusRequest: number;
}

const fragmentKeys = new WeakMap<Y.XmlFragment, number>();
let nextFragmentKey = 1;
const fragmentKey = (f: Y.XmlFragment) => {
  let key = fragmentKeys.get(f);
  if (key === undefined) fragmentKeys.set(f, (key = nextFragmentKey++));
  return key;
};

/** The length of a fragment's text, for the count until its editor reports. */
function fragmentTextLength(node: Y.XmlFragment | Y.XmlElement): number {
  let n = 0;
  for (const child of node.toArray()) {
    if (child instanceof Y.XmlText) n += child.length;
    else if (child instanceof Y.XmlElement) n += fragmentTextLength(child);
  }
  return n;
}

/** The task's description fragment, followed as it is created or replaced. */
function useNotesFragment(doc: Y.Doc, taskId: string | null): Y.XmlFragment | undefined {
  const [, changed] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    if (!taskId) return;
    const tasks = tasksMap(doc);
    let task: Y.Map<unknown> | undefined;
    const onTask = (event: Y.YMapEvent<unknown>) => {
      if (event.keysChanged.has('notes')) changed();
    };
    const attach = () => {
      task?.unobserve(onTask);
      const next = tasks.get(taskId);
      task = next instanceof Y.Map ? next : undefined;
      task?.observe(onTask);
    };
    const onTasks = (event: Y.YMapEvent<Y.Map<unknown>>) => {
      if (!event.keysChanged.has(taskId)) return;
      attach();
      changed();
    };
    attach();
    tasks.observe(onTasks);
    return () => {
      tasks.unobserve(onTasks);
      task?.unobserve(onTask);
    };
  }, [doc, taskId]);
  return taskId ? taskNotesFragment(doc, taskId) : undefined;
}

/**
 * Stamps the task's "updatedAt" after this person changed its description, at
 * most every two seconds while typing, and once more for the last change.
 */
function useEditStamp(doc: Y.Doc, taskId: string | null) {
  const state = useRef<{ last: number; timer: ReturnType<typeof setTimeout> | null }>({ last: 0, timer: null });
  const write = useCallback(() => {
    const s = state.current;
    if (s.timer) clearTimeout(s.timer);
    s.timer = null;
    s.last = Date.now();
    const task = taskId ? tasksMap(doc).get(taskId) : undefined;
    if (task instanceof Y.Map) doc.transact(() => task.set('updatedAt', s.last), DESCRIPTION_STAMP_ORIGIN);
  }, [doc, taskId]);
  useEffect(() => () => {
    // Another task or closing: the last change still gets its time.
    if (state.current.timer) write();
  }, [write]);
  return useCallback(() => {
    const s = state.current;
    const since = Date.now() - s.last;
    if (since >= STAMP_EVERY_MS) write();
    else s.timer ??= setTimeout(write, STAMP_EVERY_MS - since);
  }, [write]);
}

export function DescriptionPanel(props: DescriptionPanelProps) {
  const { doc, task, editable, origin, layout, open, onClose, onEscape, focusRequest } = props;
  const taskId = task?.id ?? null;
  const fragment = useNotesFragment(doc, taskId);
  const stamp = useEditStamp(doc, taskId);

  const editorRef = useRef<Editor | null>(null);
  const focusPending = useRef(false);
  // The count its editor reported, for the fragment it reported on.
  const [reported, setReported] = useState<{ fragment: Y.XmlFragment; count: number } | null>(null);
  const onCount = useCallback((count: number) => { if (fragment) setReported({ fragment, count }); }, [fragment]);
  const sheetRef = useRef<HTMLDivElement>(null);

  const focusEditor = useCallback(() => {
    const editor = editorRef.current;
    if (editor && !editor.isDestroyed) {
      focusPending.current = false;
      editor.commands.focus('end', { scrollIntoView: true });
    } else {
      focusPending.current = true;
    }
  }, []);

  const onEditor = useCallback((editor: Editor | null) => {
    editorRef.current = editor;
    if (editor && focusPending.current) focusEditor();
  }, [focusEditor]);

  const createAndFocus = useCallback(() => {
    if (!taskId || !editable) return;
    ensureNotesFragment(doc, origin, taskId);
    focusEditor();
  }, [doc, origin, taskId, editable, focusEditor]);

  // Only a new request asks for the keyboard, not the value the panel opened with.
  const seenRequest = useRef(focusRequest);
  useEffect(() => {
    if (focusRequest === seenRequest.current) return;
    seenRequest.current = focusRequest;
    if (!taskId) return;
    if (editable) createAndFocus();
    else if (fragment) focusEditor();
  }, [focusRequest, taskId, editable, fragment, createAndFocus, focusEditor]);

  // A pending focus belongs to the task it was asked for.
  useEffect(() => () => { focusPending.current = false; }, [taskId]);

  const showEditor = !!task && !!fragment && (editable || task.hasNotes);
  const shownCount = !showEditor ? 0 : reported?.fragment === fragment ? reported.count : fragmentTextLength(fragment);

  let body: ReactNode;
  if (!task) {
    body = <p className="px-4 py-6 text-sm text-muted-foreground">select a task to see its description</p>;
  } else if (showEditor) {
    body = (
      <Suspense fallback={<div className="min-h-24" aria-busy="true" />}>
        <DescriptionEditor key={fragmentKey(fragment)} fragment={fragment} editable={editable}
          onCount={onCount} onEditor={onEditor} onLocalChange={editable ? stamp : undefined} label={PANEL_LABEL} />
      </Suspense>
    );
  } else if (editable) {
    body = (
      <button type="button" onClick={createAndFocus}
        className="mx-4 my-3 w-[calc(100%-2rem)] rounded-md px-0 py-1 text-left text-sm text-muted-foreground outline-none hover:text-foreground focus-visible:ring-[3px] focus-visible:ring-ring/50">
        {ADD_LABEL}
      </button>
    );
  } else {
    body = <p className="px-4 py-3 text-sm text-muted-foreground">no description</p>;
  }

  const content = (
    <>
      {task && (
        <div className="flex flex-col gap-2 border-b border-border px-4 py-3">
          <div className="min-w-0 text-sm font-medium leading-snug break-words">{props.titleNode}</div>
          <StatusBadge status={task.status} />
        </div>
      )}
      <div className="min-h-0 flex-1 overflow-y-auto">{body}</div>
      {task && <Footer task={task} count={shownCount} />}
    </>
  );

  if (layout === 'sheet') return (
    <SheetPrimitive.Root open={open} onOpenChange={(next) => { if (!next) onClose(); }}>
      {/* Escape closes the sheet, which hands the keyboard back to the list. */}
      <SheetContent ref={sheetRef} side="bottom" aria-describedby={undefined}
        className="h-[75vh] gap-0 rounded-t-lg pt-2"
        onOpenAutoFocus={(e) => {
          // The editor takes the keyboard itself when asked to; otherwise the sheet holds it.
          e.preventDefault();
          if (!focusPending.current) sheetRef.current?.focus();
        }}>
        <SheetTitle className="px-4 pt-2 pb-1 pr-12 text-xs font-medium tracking-wide text-muted-foreground uppercase">{PANEL_LABEL}</SheetTitle>
        {content}
      </SheetContent>
    </SheetPrimitive.Root>
  );

  return (
    <aside aria-label={PANEL_LABEL}
      className="flex h-full w-80 shrink-0 flex-col border-l border-border bg-background xl:w-96"
      onKeyDown={(e) => {
        if (e.key !== 'Escape' || e.nativeEvent.isComposing) return;
        e.preventDefault();
        onEscape();
      }}>
      {content}
    </aside>
  );
}

function StatusBadge({ status }: { status: TodoStatus }) {
  const colour = STATUS_COLOURS[status];
  return (
    <span data-status-badge={status}
      className="inline-flex w-fit items-center gap-1.5 rounded-md px-2 py-0.5 text-xs font-medium"
      style={{ color: colour, background: `color-mix(in oklab, ${colour} 14%, transparent)` }}>
      <span aria-hidden="true" className="size-1.5 rounded-full" style={{ background: colour }} />
      {statusBadgeLabel(status)}
    </span>
  );
}

function Footer({ task, count }: { task: TaskRecord; count: number }) {
  const now = useNow();
  const changed = task.updatedAt > task.createdAt;
  const times = [
    task.createdAt > 0 ? timeLabel(task.createdAt, now) : null,
    changed ? `edited ${timeLabel(task.updatedAt, now)}` : null,
  ].filter(Boolean).join(' · ');
  return (
    <div className="flex items-center justify-between gap-2 border-t border-border px-4 py-2 font-mono text-xs text-muted-foreground">
      <span data-description-count="">
        <span className={cn(count >= DESCRIPTION_MAX && 'font-semibold text-destructive')}>{count}</span>/{DESCRIPTION_MAX}
      </span>
      {times && <span className="truncate">{times}</span>}
    </div>
  );
}
