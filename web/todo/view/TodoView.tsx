// A to-do note, edited in place: the outline of tasks bound to the note
// session's document, with the counters and filters beside it, the selected
// task's description, and who else is on which row.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { useAuth } from '../../frame/auth/AuthProvider';
import { deriveFromTodoDoc } from '../../sync/content';
import { useActiveWorkspace, useActiveWorkspaceId, useNotes } from '../../sync/hooks';
import type { NoteMeta } from '../../sync/records';
import { profileStore } from '../../sync/profiles';
import { useNotesRepo } from '../../sync/repos';
import { useNoteSession, type NoteSession } from '../../sync/session';
import { usePresenceIdentity } from '../../workspace/identity';
import type { NoteEditorProps } from '../../workspace/noteEditors';
import { TodoSkeletonRows, useDelayed } from '../../workspace/pageParts';
import { useSummariesAfterChanges } from '../../workspace/summaries';
import { useIsMac } from '../../workspace/platform';
import { EMPTY_FILTER, filterActive, filterTasksKeepingAncestors, taskPasses, type TodoFilter } from '../filters';
import { tasksMap, type TaskRecord } from '../tasks';
import { collectTagSuggestions, mentionHandle, resolveMention, buildMentionIndex } from '../tokens';
import { DescriptionPanel } from './DescriptionPanel';
import {
  rememberSelection, rememberedSelection, useBranches, useCountedTasks, useRowPresence, useTodoTasks, useTodoUndo,
  type TodoSelection,
} from './listState';
import { TodoList } from './TodoList';
import { TodoStaticRow } from './TodoStaticRow';
import { TodoStats } from './TodoStats';
import { TodoTitle } from './TodoTitle';
import { TodoTokenProvider, useToday } from './tokenContext';

export const TODO_SLOW_SYNC_TEXT =
  "Still reaching for this list's content — it lives on another device and hasn't synced here yet. It opens the moment the connection comes back.";

/** Summaries go to the notes repository this long after the last change. */
export const TODO_SUMMARY_DELAY_MS = 5000;

export default function TodoView({ noteId, note }: NoteEditorProps) {
  const { resources, slowSync } = useNoteSession(noteId, note);
  const repo = useNotesRepo();
  if (!resources || !repo) return <TodoSkeleton slowSync={slowSync} />;
  return <OpenList key={noteId} noteId={noteId} note={note} session={resources.session} fresh={!resources.contentPresent} />;
}

/** Nothing for 150 ms, then three skeleton rows; the slow-sync line when the session says so. */
export function TodoSkeleton({ slowSync = false }: { slowSync?: boolean }) {
  const shown = useDelayed();
  return (
    <div aria-busy="true" data-editor-placeholder="todo" className="mx-auto w-full max-w-[720px] px-8 pt-6 max-md:px-3">
      {shown && <TodoSkeletonRows />}
      {slowSync && <p className="mt-6 text-sm text-muted-foreground">{TODO_SLOW_SYNC_TEXT}</p>}
    </div>
  );
}

function useMinWidth(px: number): boolean {
  const query = `(min-width: ${px}px)`;
  const subscribe = useCallback((listener: () => void) => {
    const list = window.matchMedia(query);
    list.addEventListener('change', listener);
    return () => list.removeEventListener('change', listener);
  }, [query]);
  return useSyncExternalStore(subscribe, () => window.matchMedia(query).matches, () => true);
}

/**
 * Tag suggestions: this list's own titles, then the summaries the note
 * directory carries for the workspace's other to-do notes. Worked out only
 * when a tag is being typed, from what is current then.
 */
function useTagSuggestions(noteId: string, tasks: readonly TaskRecord[]): () => readonly string[] {
  const notes = useNotes();
  const workspaceId = useActiveWorkspaceId();
  const source = useRef({ tasks, notes, workspaceId });
  source.current = { tasks, notes, workspaceId };
  const cache = useRef<{ key: unknown[]; tags: readonly string[] } | null>(null);
  return useCallback(() => {
    const { tasks: own, notes: all, workspaceId: ws } = source.current;
    const key = [own, all, ws];
    if (cache.current && cache.current.key.every((k, i) => k === key[i])) return cache.current.tags;
    const texts = own.map((t) => t.title);
    for (const n of all ?? []) {
      if (n.type === 'todo' && n.id !== noteId && n.workspaceId === ws) texts.push(n.searchText || n.preview);
    }
    const tags = collectTagSuggestions(texts);
    cache.current = { key, tags };
    return tags;
  }, [noteId]);
}

function OpenList({ noteId, note, session, fresh }: { noteId: string; note: NoteMeta; session: NoteSession; fresh: boolean }) {
  const { ydoc: doc, awareness } = session;
  const editable = note.role !== 'viewer';
  const account = useAuth().account;
  const repo = useNotesRepo();
  const workspace = useActiveWorkspace();
  const isMac = useIsMac();
  const wide = useMinWidth(768);
  const descriptionColumn = useMinWidth(1024);
  const statsColumn = useMinWidth(1280);
  const today = useToday();
  // Changes of this view carry this origin; only they are undone here.
  const origin = useMemo(() => ({ todoView: noteId }), [noteId]);
  // The description's own fragment is made with an origin undo leaves alone.
  const descriptionOrigin = useMemo(() => ({ todoDescription: noteId }), [noteId]);

  const tasks = useTodoTasks(doc);
  const [selection, setSelection] = useState<TodoSelection>(() => rememberedSelection(noteId));
  const [filter, setFilter] = useState<TodoFilter>(EMPTY_FILTER);
  const [sheetOpen, setSheetOpen] = useState(false);
  const [focusRequest, setFocusRequest] = useState(0);
  const listFocus = useRef<(() => void) | null>(null);
  const scrollRef = useRef<HTMLDivElement>(null);

  // A selected task that no longer exists is dropped.
  const selectedTask = selection.id ? tasks.find((t) => t.id === selection.id) ?? null : null;
  const effective: TodoSelection = selectedTask ? selection : { id: null, editing: false };
  const viewSelection = editable ? effective : { ...effective, editing: false };
  useEffect(() => {
    rememberSelection(noteId, viewSelection);
  }, [noteId, viewSelection.id, viewSelection.editing]); // eslint-disable-line react-hooks/exhaustive-deps

  const selectionRef = useRef(viewSelection);
  selectionRef.current = viewSelection;
  const undo = useTodoUndo(doc, origin, () => selectionRef.current);
  const presence = useRowPresence(awareness);

  // Presence: who this is, then which row and whether its title is being edited.
  usePresenceIdentity(awareness, session.contentProvider, account);
  useEffect(() => {
    awareness.setLocalStateField('todo', viewSelection.id ? { focusId: viewSelection.id, editing: viewSelection.editing } : null);
  }, [awareness, viewSelection.id, viewSelection.editing]);
  useEffect(() => () => awareness.setLocalStateField('todo', null), [awareness]);

  // Summaries: 5 s after the last change, and on leaving with one pending.
  useSummariesAfterChanges({ repo, noteId, doc, enabled: true, watch: tasksMap, derive: deriveFromTodoDoc, delayMs: TODO_SUMMARY_DELAY_MS });

  const filtering = filterActive(filter);
  const visible = useMemo(() => {
    if (!filtering) return { rows: tasks, supporting: NO_IDS };
    return filterTasksKeepingAncestors(tasks, (t) => taskPasses(t, filter), viewSelection.id);
  }, [tasks, filter, filtering, viewSelection.id]);
  const branches = useBranches(visible.rows);

  const emails = useMemo(
    () => (workspace ? Object.values(workspace.members).filter((m) => m.status === 'active').map((m) => m.email) : []),
    [workspace],
  );
  const counted = useCountedTasks(tasks, viewSelection.editing);
  const tagSuggestions = useTagSuggestions(noteId, counted);
  const mentionIndex = useMemo(() => buildMentionIndex(emails), [emails]);
  const member = useCallback((handle: string) => {
    const email = resolveMention(mentionIndex, handle);
    if (!email) return null;
    const profile = profileStore(email).getSnapshot();
    return { name: profile?.name?.trim() || mentionHandle(email), photoURL: profile?.photoURL ?? null };
  }, [mentionIndex]);

  const openDescription = useCallback((id: string) => {
    setSelection({ id, editing: false });
    if (!descriptionColumn) setSheetOpen(true);
    setFocusRequest((n) => n + 1);
  }, [descriptionColumn]);
  const backToRow = useCallback(() => {
    setSheetOpen(false);
    listFocus.current?.();
  }, []);

  const titleNode = selectedTask
    ? <TodoTitle title={selectedTask.title} done={selectedTask.status === 'complete' || selectedTask.status === 'released'} now={today} />
    : null;
  // The same element while nothing it shows changed: a move or a keystroke does not redraw the counters.
  const shownCount = visible.rows.length;
  const stats = useMemo(() => (
    <TodoStats tasks={counted} filter={filter} onFilterChange={setFilter} shownCount={shownCount}
      wide={statsColumn} member={member} />
  ), [counted, filter, shownCount, statsColumn, member]);
  const panel = (
    <DescriptionPanel doc={doc} task={selectedTask} editable={editable} origin={descriptionOrigin} titleNode={titleNode}
      layout={descriptionColumn ? 'column' : 'sheet'} open={sheetOpen} onClose={() => setSheetOpen(false)}
      onEscape={backToRow} focusRequest={focusRequest} />
  );

  return (
    <TodoTokenProvider emails={emails} tags={tagSuggestions} ownEmail={account?.email ?? null}>
      <div data-todo-note={noteId} data-role={note.role} className="flex min-h-0 w-full flex-1">
        {statsColumn && (
          <div className="w-[240px] shrink-0 overflow-y-auto border-r border-border px-5 pt-6" data-todo-stats-column="">{stats}</div>
        )}
        <div ref={scrollRef} className="min-w-0 flex-1 overflow-y-auto px-8 pt-6 pb-[160px] max-md:px-3" data-todo-scroller="">
          <div className="mx-auto w-full max-w-[760px]">
            {!statsColumn && <div className="mb-3">{stats}</div>}
            {editable ? (
              <TodoList doc={doc} origin={origin} tasks={tasks} rows={visible.rows} supporting={visible.supporting}
                branches={branches} filtering={filtering} presence={presence} selection={viewSelection}
                onSelect={setSelection} onOpenDescription={openDescription} undo={undo} isMac={isMac} wide={wide}
                descriptionButton={!descriptionColumn} today={today} focusRef={listFocus} fresh={fresh} scrollRef={scrollRef} />
            ) : (
              <ViewerRows rows={visible.rows} supporting={visible.supporting} branches={branches} filtering={filtering}
                selectedId={viewSelection.id} today={today}
                onSelect={(id) => (descriptionColumn ? setSelection({ id, editing: false }) : openDescription(id))} />
            )}
          </div>
        </div>
        {panel}
      </div>
    </TodoTokenProvider>
  );
}

const NO_IDS: ReadonlySet<string> = new Set();

/** A viewer's list: static rows; a click shows the task's description. */
function ViewerRows({ rows, supporting, branches, filtering, selectedId, today, onSelect }: {
  rows: readonly TaskRecord[]; supporting: ReadonlySet<string>; branches: ReadonlyMap<string, readonly boolean[]>;
  filtering: boolean; selectedId: string | null; today: number; onSelect(id: string): void;
}) {
  if (rows.length === 0) {
    return <p className="py-1 text-sm text-muted-foreground">{filtering ? 'No tasks match the filters.' : 'No tasks yet.'}</p>;
  }
  return (
    <div role="list" aria-label="Tasks" data-todo-list="" data-read-only="">
      {rows.map((task) => (
        <TodoStaticRow key={task.id} task={task} branches={branches.get(task.id) ?? []} now={today}
          dimmed={supporting.has(task.id)} selected={task.id === selectedId} onSelect={onSelect} />
      ))}
    </div>
  );
}
