// The editable outline: rows with their keyboard table, title drafts, token
// completion, row controls and presence marks, and the add button.
import {
  ArrowDown, ArrowUp, ChevronLeft, ChevronRight, FileText, IndentDecrease, IndentIncrease, Plus, Trash2,
} from 'lucide-react';
import { defaultRangeExtractor, useVirtualizer } from '@tanstack/react-virtual';
import {
  memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent, type ReactNode, type RefObject,
} from 'react';
import type * as Y from 'yjs';
import type { RowPresence } from '../presence';
import {
  createTask, cycleTaskStatus, deleteTask, indentTask, isDoneStatus, moveTaskDown, moveTaskUp, outdentTask, retitleTask,
  tasksFromDoc, tasksMap, toggleTaskComplete, type OpResult, type TaskRecord,
} from '../tasks';
import { normalizeTitle } from '../tokens';
import { Button } from '../../ui/button';
import { cn } from '../../ui/cn';
import { Kbd } from '../../ui/kbd';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../ui/tooltip';
import { isEditableTarget } from '../../workspace/platform';
import { keyPress, rowCommand, STRUCTURAL_COMMANDS, titleCommand, type TodoCommand } from './keyboard';
import type { TodoSelection } from './listState';
import { TodoPresenceMarks } from './TodoPresenceMarks';
import { TODO_ROW_H, TodoRowFrame } from './TodoRowFrame';
import { TodoStatusIcon } from './TodoStatusIcon';
import { TodoTitle } from './TodoTitle';
import { TodoTokenPopup, useTodoTokenPicker } from './TodoTokenPopup';

/** A title draft is written as typed this long after the last keystroke. */
export const TITLE_DRAFT_MS = 400;

export interface TodoListProps {
  doc: Y.Doc;
  origin: object;
  /** Every task, in list order. */
  tasks: readonly TaskRecord[];
  /** The rows shown (all tasks, or those a filter keeps). */
  rows: readonly TaskRecord[];
  supporting: ReadonlySet<string>;
  branches: ReadonlyMap<string, readonly boolean[]>;
  filtering: boolean;
  presence: ReadonlyMap<string, RowPresence[]>;
  selection: TodoSelection;
  onSelect(selection: TodoSelection): void;
  /** mod+Enter or "Description": open the task's description and focus it. */
  onOpenDescription(id: string): void;
  undo: Y.UndoManager | null;
  isMac: boolean;
  /** At least 768 px: row controls beside the row; else a bar at the bottom. */
  wide: boolean;
  /** Below 1024 px the description is a sheet, opened from the row controls. */
  descriptionButton: boolean;
  today: number;
  /** Set by the list: asks it to take the keyboard (after the description hands it back). */
  focusRef?: { current: (() => void) | null };
  /** A new list: the add button takes the keyboard unless a field has it. */
  fresh?: boolean;
  /** The element that scrolls the list (without one, rows for 1 200 px are drawn). */
  scrollRef?: RefObject<HTMLElement | null>;
}

interface Draft {
  id: string;
  text: string;
  /** Typed since it was last written. */
  dirty: boolean;
  timer: ReturnType<typeof setTimeout> | null;
}

interface FieldHandle {
  id: string;
  setText(text: string): void;
}

/** What a row asks of the list; one stable object for every row. */
interface RowApi {
  select(id: string, editing: boolean): void;
  advance(id: string): void;
  run(command: TodoCommand, id: string, from: 'row' | 'title' | 'button'): void;
  titleKey(event: ReactKeyboardEvent<HTMLInputElement>, id: string, text: string): void;
  draft(id: string, text: string): void;
  /** Whether the field may take a title that changed elsewhere. */
  adopt(id: string, text: string): boolean;
  titleBlur(id: string): void;
  registerField(handle: FieldHandle | null): void;
  initialCaret(): 'end' | number;
}

const selectorFor = (id: string) => `[data-task-id="${CSS.escape(id)}"]`;

export function TodoList(props: TodoListProps) {
  const {
    doc, origin, tasks, rows, supporting, branches, filtering, presence, selection, isMac, wide, descriptionButton, today,
    focusRef, fresh = false, scrollRef,
  } = props;
  const listRef = useRef<HTMLDivElement>(null);
  const draftRef = useRef<Draft | null>(null);
  const fieldRef = useRef<FieldHandle | null>(null);
  const caretRef = useRef<'end' | number>('end');
  // Whether the list should hold the keyboard: set by its own actions, dropped when focus goes elsewhere.
  const wantFocus = useRef(false);
  const [hoverId, setHoverId] = useState<string | null>(null);

  const latest = useRef(props);
  latest.current = props;

  // Only the rows in sight (and the selected one, which may hold the keyboard) are drawn.
  const selectedIndex = selection.id ? rows.findIndex((r) => r.id === selection.id) : -1;
  const [scrollMargin, setScrollMargin] = useState(0);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef?.current ?? null,
    estimateSize: () => TODO_ROW_H,
    getItemKey: (i) => rows[i].id,
    overscan: 12,
    scrollMargin,
    initialRect: { width: 760, height: 1200 },
    rangeExtractor: (range) => {
      const shown = defaultRangeExtractor(range);
      if (selectedIndex < 0 || shown.includes(selectedIndex)) return shown;
      return [...shown, selectedIndex].sort((a, b) => a - b);
    },
  });
  // The list starts below the counters in the same scroller: measured again when the sizes change.
  useLayoutEffect(() => {
    const scroller = scrollRef?.current;
    const list = listRef.current;
    if (!scroller || !list) return undefined;
    const measure = () => {
      const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop;
      setScrollMargin((old) => (Math.abs(top - old) >= 1 ? top : old));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return undefined;
    const observer = new ResizeObserver(measure);
    observer.observe(scroller);
    if (list.parentElement) observer.observe(list.parentElement);
    return () => observer.disconnect();
  }, [scrollRef]);
  // A row asked for by the keyboard is brought into sight once.
  const reveal = useRef(false);

  const writeDraft = useCallback(() => {
    const draft = draftRef.current;
    if (!draft) return;
    if (draft.timer) clearTimeout(draft.timer);
    draft.timer = null;
    if (!draft.dirty) return;
    draft.dirty = false;
    retitleTask(doc, origin, draft.id, draft.text);
  }, [doc, origin]);

  /** Writes the draft in its normalised form and ends it; the field shows what was stored. */
  const commitDraft = useCallback(() => {
    const draft = draftRef.current;
    if (!draft) return;
    if (draft.timer) clearTimeout(draft.timer);
    draftRef.current = null;
    const normalized = normalizeTitle(draft.text);
    retitleTask(doc, origin, draft.id, normalized);
    if (normalized !== draft.text && fieldRef.current?.id === draft.id) fieldRef.current.setText(normalized);
  }, [doc, origin]);

  /** Moves focus to the selected row, or its title field while editing; brings it into sight when asked. */
  const focusSelection = useCallback(() => {
    const { id, editing, rows: shown } = { ...latest.current.selection, rows: latest.current.rows };
    if (!id) return;
    if (reveal.current) {
      reveal.current = false;
      const index = shown.findIndex((r) => r.id === id);
      if (index >= 0 && latest.current.scrollRef?.current) virtualizer.scrollToIndex(index, { align: 'auto' });
    }
    const row = listRef.current?.querySelector<HTMLElement>(selectorFor(id));
    if (!row) return;
    const target = editing ? row.querySelector<HTMLInputElement>('input') : row;
    if (target && document.activeElement !== target) target.focus({ preventScroll: true });
  }, [virtualizer]);

  /** Selects a row; `claim` (the user acted in the list) makes the list take the keyboard. */
  const select = useCallback((next: TodoSelection, claim = true) => {
    const current = latest.current.selection;
    if (current.editing && (next.id !== current.id || !next.editing)) commitDraft();
    if (next.editing) caretRef.current = 'end';
    if (claim) wantFocus.current = reveal.current = true;
    if (next.id !== current.id || next.editing !== current.editing) latest.current.onSelect(next);
    else if (claim) focusSelection();
  }, [commitDraft, focusSelection]);

  const focusOn = useCallback((result: OpResult, editing: boolean) => {
    if (result.focusId) select({ id: result.focusId, editing });
    else select({ id: null, editing: false });
  }, [select]);

  const run = useCallback((command: TodoCommand, id: string, from: 'row' | 'title' | 'button') => {
    const { tasks: all, rows: shown, filtering: locked, selection: current } = latest.current;
    const inTitle = from === 'title';
    const editing = inTitle || (from === 'button' && current.editing && current.id === id);
    if (locked && STRUCTURAL_COMMANDS.has(command)) {
      // While filtering Enter in a title only ends editing.
      if (command === 'new-task' && inTitle) select({ id, editing: false });
      return;
    }
    switch (command) {
      case 'edit':
        select({ id, editing: true });
        return;
      case 'end-edit':
        select({ id, editing: false });
        return;
      case 'open-description':
        select({ id, editing: false });
        wantFocus.current = false;
        latest.current.onOpenDescription(id);
        return;
      case 'new-task': {
        commitDraft();
        focusOn(createTask(doc, origin, id), true);
        return;
      }
      case 'toggle-complete':
        toggleTaskComplete(doc, origin, id);
        select({ id, editing });
        return;
      case 'status-next':
      case 'status-prev':
        cycleTaskStatus(doc, origin, id, command === 'status-next' ? 1 : -1);
        select({ id, editing });
        return;
      case 'delete':
        commitDraft();
        focusOn(deleteTask(doc, origin, id, true), false);
        return;
      case 'delete-if-empty': {
        const stored = all.find((t) => t.id === id);
        const draft = draftRef.current;
        const empty = draft?.id === id ? draft.text === '' : stored?.title === '';
        if (!empty) return;
        commitDraft();
        const result = deleteTask(doc, origin, id, false);
        if (result.changed) focusOn(result, inTitle);
        return;
      }
      case 'indent':
      case 'outdent':
      case 'move-up':
      case 'move-down': {
        commitDraft();
        const op = { indent: indentTask, outdent: outdentTask, 'move-up': moveTaskUp, 'move-down': moveTaskDown }[command];
        op(doc, origin, id);
        select({ id, editing });
        return;
      }
      case 'select-prev':
      case 'select-next': {
        const index = shown.findIndex((t) => t.id === id);
        const target = shown[index + (command === 'select-next' ? 1 : -1)];
        if (index < 0 || !target) return;
        select({ id: target.id, editing: inTitle || target.title === '' });
        return;
      }
      case 'undo':
      case 'redo': {
        const manager = latest.current.undo;
        if (!manager) return;
        commitDraft();
        const index = shown.findIndex((t) => t.id === current.id);
        const item = command === 'undo' ? manager.undo() : manager.redo();
        if (!item) return;
        const remembered = item.meta.get('selection') as TodoSelection | undefined;
        const exists = (taskId: string | null | undefined): taskId is string => !!taskId && tasksMap(doc).has(taskId);
        if (exists(remembered?.id)) select({ id: remembered!.id, editing: false });
        else if (exists(current.id)) select({ id: current.id, editing: false });
        else {
          // The selected task went with the change: the row now in its place keeps the keyboard.
          const now = tasksFromDoc(doc);
          const near = now[Math.min(Math.max(index, 0), now.length - 1)];
          select({ id: near?.id ?? null, editing: false });
        }
        return;
      }
    }
  }, [doc, origin, commitDraft, select, focusOn]);

  const api = useMemo<RowApi>(() => ({
    select: (id, editing) => select({ id, editing }),
    advance: (id) => run('status-next', id, 'button'),
    run,
    titleKey: (event, id, text) => {
      const command = titleCommand(keyPress(event.nativeEvent, latest.current.isMac), text === '');
      if (!command) return;
      // Backspace in a field with text is typing; every other command takes the key.
      event.preventDefault();
      run(command, id, 'title');
    },
    draft: (id, text) => {
      let draft = draftRef.current;
      if (!draft || draft.id !== id) {
        if (draft) commitDraft();
        draft = draftRef.current = { id, text, dirty: true, timer: null };
      }
      draft.text = text;
      draft.dirty = true;
      if (draft.timer) clearTimeout(draft.timer);
      draft.timer = setTimeout(writeDraft, TITLE_DRAFT_MS);
    },
    adopt: (id, text) => {
      const draft = draftRef.current;
      if (draft?.id !== id) return true;
      if (draft.dirty) return false;
      draft.text = text;
      return true;
    },
    titleBlur: (id) => {
      // A row moved in the document blurs its field for a moment; only a lasting blur ends editing.
      setTimeout(() => {
        const current = latest.current.selection;
        if (!current.editing || current.id !== id) return;
        const input = listRef.current?.querySelector(`${selectorFor(id)} input`);
        if (input && document.activeElement === input) return;
        if (!wantFocus.current) select({ id, editing: false }, false);
      }, 0);
    },
    registerField: (handle) => {
      fieldRef.current = handle;
    },
    initialCaret: () => caretRef.current,
  }), [select, run, commitDraft, writeDraft]);

  // Focus follows the selection while the list holds the keyboard.
  useLayoutEffect(() => {
    if (wantFocus.current) focusSelection();
  });

  // Opening: a new list's add button, or the remembered row of a list seen before, takes the keyboard
  // unless a field has it.
  const addRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (isEditableTarget(document.activeElement)) return;
    if (latest.current.selection.id) {
      wantFocus.current = reveal.current = true;
      focusSelection();
    } else if (fresh && latest.current.tasks.length === 0) {
      addRef.current?.focus();
    }
  }, [fresh, focusSelection]);

  // A press anywhere outside the rows gives the keyboard up.
  useEffect(() => {
    const onDown = (event: MouseEvent) => {
      if (!listRef.current?.contains(event.target as Node)) wantFocus.current = false;
    };
    document.addEventListener('mousedown', onDown, true);
    return () => document.removeEventListener('mousedown', onDown, true);
  }, []);

  if (focusRef) {
    focusRef.current = () => {
      wantFocus.current = reveal.current = true;
      focusSelection();
    };
  }

  // The pending draft is written when the page goes away, and committed when the list closes.
  useEffect(() => {
    const flush = () => writeDraft();
    window.addEventListener('beforeunload', flush);
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('beforeunload', flush);
      window.removeEventListener('pagehide', flush);
    };
  }, [writeDraft]);
  // A layout cleanup runs before the note session lets go of the document.
  useLayoutEffect(() => () => commitDraft(), [commitDraft]);

  const onKeyDown = (event: ReactKeyboardEvent<HTMLDivElement>) => {
    const target = event.target as HTMLElement;
    // The title field and the row controls handle their own keys.
    if (target.tagName === 'INPUT' || target.tagName === 'BUTTON') return;
    const id = selection.id;
    if (!id || selection.editing) return;
    const command = rowCommand(keyPress(event.nativeEvent, isMac));
    if (!command) return;
    event.preventDefault();
    run(command, id, 'row');
  };

  const onBlurCapture = (event: React.FocusEvent<HTMLDivElement>) => {
    const next = event.relatedTarget as Node | null;
    // Focus lost to nothing (a row moved, the window lost focus) keeps the list's claim.
    if (next && !listRef.current?.contains(next)) wantFocus.current = false;
  };

  const last = tasks[tasks.length - 1];
  const addTask = () => {
    if (filtering) return;
    commitDraft();
    focusOn(createTask(doc, origin, last?.id ?? null), true);
  };

  const selectedTask = selection.id ? tasks.find((t) => t.id === selection.id) ?? null : null;
  const rowsById = selectedTask && rows.some((r) => r.id === selectedTask.id);

  return (
    <div className={cn(!wide && selectedTask && 'pb-16')}>
      <div ref={listRef} role="tree" aria-label="Tasks" aria-multiselectable={false} data-todo-list="" data-rows={rows.length}
        style={{ position: 'relative', height: virtualizer.getTotalSize() }}
        onKeyDown={onKeyDown} onBlurCapture={onBlurCapture} onMouseLeave={() => setHoverId(null)}>
        {virtualizer.getVirtualItems().map((item) => {
          const task = rows[item.index];
          const isSelected = task.id === selection.id;
          const editing = isSelected && selection.editing;
          return (
            <TodoRow key={task.id} task={task} branches={branches.get(task.id) ?? []} first={item.index === 0 && !selection.id}
              selected={isSelected} editing={editing} supporting={supporting.has(task.id)}
              peers={presence.get(task.id) ?? NO_PEERS} controls={wide && (isSelected || hoverId === task.id)}
              locked={filtering} descriptionButton={descriptionButton} isMac={isMac} today={today} api={api}
              onHover={setHoverId} top={item.start - scrollMargin} />
          );
        })}
      </div>
      {rows.length === 0 && filtering && <p className="py-2 text-sm text-muted-foreground">No tasks match the filters.</p>}
      <div className="flex h-8 items-center" style={{ paddingLeft: 16 }}>
        <Button ref={addRef} variant="ghost" size="xs" disabled={filtering} onClick={addTask} data-add-task=""
          className="ml-2 text-muted-foreground">
          <Plus aria-hidden="true" />
          {filtering ? 'Clear the filters to add tasks' : tasks.length === 0 ? 'Type your first task' : 'New task'}
        </Button>
      </div>
      {!wide && selectedTask && rowsById && (
        <ActionBar task={selectedTask} locked={filtering} run={(command) => run(command, selectedTask.id, 'button')} />
      )}
    </div>
  );
}

const NO_PEERS: RowPresence[] = [];

interface TodoRowProps {
  task: TaskRecord;
  branches: readonly boolean[];
  /** The row that takes Tab focus while nothing is selected. */
  first: boolean;
  selected: boolean;
  editing: boolean;
  supporting: boolean;
  peers: readonly RowPresence[];
  controls: boolean;
  locked: boolean;
  descriptionButton: boolean;
  isMac: boolean;
  today: number;
  api: RowApi;
  onHover(id: string | null): void;
  /** Where the row sits in the list, in pixels. */
  top: number;
}

const TodoRow = memo(function TodoRow(props: TodoRowProps) {
  const { task, branches, first, selected, editing, supporting, peers, controls, locked, descriptionButton, isMac, today, api, onHover, top } = props;
  const done = isDoneStatus(task.status);
  // The edited row is drawn above the rows after it, so its completion pop-up can overflow them.
  const place: CSSProperties = { position: 'absolute', top: 0, left: 0, right: 0, transform: `translateY(${top}px)`, zIndex: editing ? 10 : undefined };
  return (
    <TodoRowFrame depth={task.depth} branches={branches} role="treeitem" aria-level={task.depth + 1}
      aria-selected={selected} aria-label={task.title || 'Untitled task'} tabIndex={selected || first ? 0 : -1}
      data-task-id={task.id} data-status={task.status} data-depth={task.depth} data-selected={selected || undefined}
      data-editing={editing || undefined} style={place}
      onMouseEnter={() => onHover(task.id)}
      onFocus={(event) => {
        if (event.target === event.currentTarget && !selected) api.select(task.id, false);
      }}
      className={cn('group rounded-md text-[15px] outline-none',
        selected ? 'bg-accent/70' : 'hover:bg-accent/40', supporting && 'opacity-50',
        selected && !editing && 'focus-visible:ring-2 focus-visible:ring-ring/40')}>
      <div className="ml-2 flex min-w-0 flex-1 items-center gap-2">
        <TodoStatusIcon status={task.status} onAdvance={() => api.advance(task.id)} />
        {editing ? (
          <TitleField task={task} api={api} />
        ) : (
          <div data-title-area="" className="flex h-8 min-w-0 flex-1 cursor-text items-center"
            onClick={() => api.select(task.id, true)}>
            <TodoTitle title={task.title} done={done} editable now={today} className="min-w-0" />
          </div>
        )}
        {task.hasNotes && <FileText aria-label="Has a description" className="size-3.5 shrink-0 text-muted-foreground" />}
        <TodoPresenceMarks peers={peers} />
        {controls && (
          <RowControls locked={locked} descriptionButton={descriptionButton} isMac={isMac}
            run={(command) => api.run(command, task.id, 'button')} />
        )}
      </div>
    </TodoRowFrame>
  );
});

/** The title being edited: a field holding the draft, with token completion. */
function TitleField({ task, api }: { task: TaskRecord; api: RowApi }) {
  const inputRef = useRef<HTMLInputElement>(null);
  const [text, setText] = useState(task.title);
  const caret = useRef<number | null>(null);
  const apply = (value: string, at: number) => {
    caret.current = at;
    setText(value);
    api.draft(task.id, value);
  };
  const picker = useTodoTokenPicker(inputRef, apply);

  useEffect(() => {
    api.registerField({ id: task.id, setText: (value) => { caret.current = value.length; setText(value); } });
    return () => api.registerField(null);
  }, [api, task.id]);

  // A title changed elsewhere shows here unless something typed here is still unwritten.
  useEffect(() => {
    if (task.title !== text && api.adopt(task.id, task.title)) setText(task.title);
    // Only a change of the stored title counts, not typing.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [task.title]);

  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input) return;
    const initial = api.initialCaret();
    const at = initial === 'end' ? input.value.length : Math.min(initial, input.value.length);
    input.setSelectionRange(at, at);
  }, [api]);

  useLayoutEffect(() => {
    const input = inputRef.current;
    if (!input || caret.current === null) return;
    input.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  }, [text]);

  const open = !!picker.query;
  return (
    <div data-title-area="" className="relative flex h-8 min-w-0 flex-1 items-center">
      <input ref={inputRef} value={text} aria-label="Task title" placeholder="Type a task…" spellCheck
        role="combobox" aria-autocomplete="list" aria-expanded={open} aria-controls={open ? picker.listId : undefined}
        aria-activedescendant={open ? `${picker.listId}-${picker.active}` : undefined}
        className="h-7 w-full min-w-0 bg-transparent text-[15px] outline-none placeholder:text-muted-foreground"
        onChange={(event) => {
          const value = event.target.value;
          setText(value);
          api.draft(task.id, value);
          picker.update(value, event.target.selectionStart ?? value.length);
        }}
        onKeyDown={(event) => {
          if (picker.onKeyDown(event)) return;
          api.titleKey(event, task.id, event.currentTarget.value);
        }}
        onBlur={() => {
          picker.close();
          api.titleBlur(task.id);
        }} />
      <TodoTokenPopup picker={picker} />
    </div>
  );
}

interface ControlSpec {
  command: TodoCommand | 'description';
  label: string;
  hint: (mac: boolean) => string;
  icon: ReactNode;
  structural?: boolean;
}

const modKeys = (mac: boolean, key: string) => (mac ? `⌘⇧${key}` : `Ctrl+Shift+${key}`);

const WIDE_CONTROLS: ControlSpec[] = [
  { command: 'outdent', label: 'Outdent', hint: () => '⇧Tab', icon: <IndentDecrease />, structural: true },
  { command: 'indent', label: 'Indent', hint: () => 'Tab', icon: <IndentIncrease />, structural: true },
  { command: 'status-prev', label: 'Previous status', hint: (mac) => modKeys(mac, '←'), icon: <ChevronLeft /> },
  { command: 'status-next', label: 'Next status', hint: (mac) => modKeys(mac, '→'), icon: <ChevronRight /> },
  { command: 'description', label: 'Description', hint: (mac) => (mac ? '⌘↵' : 'Ctrl+Enter'), icon: <FileText /> },
  { command: 'delete', label: 'Delete task', hint: () => 'D', icon: <Trash2 /> },
];

/** Small buttons on the selected or hovered row of a wide screen. */
function RowControls({ locked, descriptionButton, isMac, run }: {
  locked: boolean; descriptionButton: boolean; isMac: boolean; run(command: TodoCommand): void;
}) {
  return (
    <span className="ml-auto flex shrink-0 items-center gap-0.5" data-row-controls="">
      {WIDE_CONTROLS.filter((c) => c.command !== 'description' || descriptionButton).map((control) => (
        <Tooltip key={control.label}>
          <TooltipTrigger asChild>
            <Button variant="ghost" size="icon-xs" aria-label={control.label} tabIndex={-1}
              disabled={locked && control.structural} className="size-6 text-muted-foreground"
              onMouseDown={(event) => event.preventDefault()}
              onClick={(event) => {
                event.stopPropagation();
                run(control.command === 'description' ? 'open-description' : control.command);
              }}>
              {control.icon}
            </Button>
          </TooltipTrigger>
          <TooltipContent className="flex items-center gap-2">
            {control.label}
            <Kbd className="border-background/30 bg-background/15 text-background">{control.hint(isMac)}</Kbd>
          </TooltipContent>
        </Tooltip>
      ))}
    </span>
  );
}

const BAR_CONTROLS: ControlSpec[] = [
  { command: 'outdent', label: 'Outdent', hint: () => '', icon: <IndentDecrease />, structural: true },
  { command: 'indent', label: 'Indent', hint: () => '', icon: <IndentIncrease />, structural: true },
  { command: 'move-up', label: 'Move up', hint: () => '', icon: <ArrowUp />, structural: true },
  { command: 'move-down', label: 'Move down', hint: () => '', icon: <ArrowDown />, structural: true },
  { command: 'status-prev', label: 'Previous status', hint: () => '', icon: <ChevronLeft /> },
  { command: 'status-next', label: 'Next status', hint: () => '', icon: <ChevronRight /> },
  { command: 'description', label: 'Description', hint: () => '', icon: <FileText /> },
  { command: 'delete', label: 'Delete task', hint: () => '', icon: <Trash2 /> },
];

/** On a narrow screen: the selected task's actions in a bar at the bottom. */
function ActionBar({ task, locked, run }: { task: TaskRecord; locked: boolean; run(command: TodoCommand): void }) {
  return (
    <div role="toolbar" aria-label={`Actions for ${task.title.trim() || 'task'}`} data-action-bar=""
      className="fixed inset-x-0 bottom-0 z-30 flex items-center justify-around border-t bg-background/95 px-2 pt-1 pb-[max(0.25rem,env(safe-area-inset-bottom))] backdrop-blur">
      {BAR_CONTROLS.map((control) => (
        <Button key={control.label} variant="ghost" size="icon-sm" aria-label={control.label}
          disabled={locked && control.structural}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => run(control.command === 'description' ? 'open-description' : control.command)}>
          {control.icon}
        </Button>
      ))}
    </div>
  );
}
