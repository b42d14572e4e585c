// The note tree: folder groups, then the loose notes, in a virtualised list so
// a workspace of thousands of notes renders only what is on screen. Notes move
// between groups by drag and drop or through each row's menu.
import {
  DndContext, DragOverlay, MouseSensor, TouchSensor, pointerWithin, useDraggable, useDroppable, useSensor, useSensors,
  type Active, type Announcements, type DragEndEvent, type DragOverEvent, type DragStartEvent, type Over,
} from '@dnd-kit/core';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ChevronDown, ChevronRight, Ellipsis, Plus } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { Link } from 'react-router';
import { notePath, shareOrigin } from '../frame/paths';
import { useNoteLocation } from '../frame/location';
import { useActiveWorkspace, useFolders } from '../sync/hooks';
import type { Folder, NoteMeta } from '../sync/records';
import { cn } from '../ui/cn';
import {
  DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../ui/dropdown-menu';
import { Skeleton } from '../ui/skeleton';
import { EMPTY_PREVIEW, NoteKindIcon } from './icons';
import { timeLabel } from './labels';
import { useCreateNote, useMoveNote } from './noteActions';
import { UNTITLED, folderGroupId, type FolderGroup } from './noteOrder';
import { copyText } from './platform';
import { useCollapsedFolders, useNoteGroups, useNoteSort, useNoteTypeFilter, useSidebarRows } from './preferences';
import { useNow } from './useNow';
import { useWorkspace } from './WorkspaceProvider';

export const DRAG_HINT = 'Drag a note onto a folder to move it there, or below the folders to take it out of the one it is in. '
  + 'Every destination is also listed in each note\'s actions menu, which works from the keyboard.';
const OPEN_HELD_FOLDER_MS = 600;
const HEADER_HEIGHT = 24;
const GAP_HEIGHT = 8;
const ZONE_HEIGHT = 32;

type Item =
  | { type: 'folder'; key: string; group: FolderGroup; count: number; open: boolean }
  | { type: 'note'; key: string; note: NoteMeta; folderId: string; indented: boolean }
  | { type: 'gap'; key: string }
  | { type: 'zone'; key: string; empty: boolean };

interface DragState {
  note: NoteMeta;
  overFolderId: string | null;
}

/** Target folder of a droppable: a folder id, or '' for the loose list. */
const targetOf = (data: Record<string, unknown> | undefined): string | null =>
  typeof data?.folderId === 'string' ? data.folderId : null;

/** What screen readers hear while a note is dragged: titles and folder names, never ids. */
function dragAnnouncements(folderLabel: (folderId: string) => string | undefined): Announcements {
  const titleOf = (active: Active) => {
    const note = active.data.current?.note as NoteMeta | undefined;
    return note?.title || UNTITLED;
  };
  const placeOf = (over: Over | null) => {
    const target = targetOf(over?.data.current);
    if (target === null) return null;
    return target ? `in the folder ${folderLabel(target) ?? UNTITLED}` : 'at the top level, outside any folder';
  };
  return {
    onDragStart: ({ active }) => `Picked up ${titleOf(active)}.`,
    onDragOver: ({ active, over }) => {
      const place = placeOf(over);
      return place ? `${titleOf(active)} would go ${place}.` : `${titleOf(active)} is over no place to drop it.`;
    },
    onDragEnd: ({ active, over }) => {
      const place = placeOf(over);
      return place ? `${titleOf(active)} was dropped ${place}.` : `${titleOf(active)} was dropped and stays where it was.`;
    },
    onDragCancel: ({ active }) => `Moving ${titleOf(active)} was cancelled; it stays where it was.`,
  };
}

export function NoteTree({ onFollowLink }: { onFollowLink(): void }) {
  const groups = useNoteGroups();
  const { compare } = useNoteSort();
  const { isShown } = useNoteTypeFilter();
  const { isOpen, toggle, expand } = useCollapsedFolders();
  const { showPreview } = useSidebarRows();
  const workspace = useActiveWorkspace();
  const canWrite = workspace?.role === 'owner' || workspace?.role === 'editor';
  const move = useMoveNote();
  const [drag, setDrag] = useState<DragState | null>(null);
  const justDragged = useRef(false);
  const holdTimer = useRef<{ id: string; timer: ReturnType<typeof setTimeout> } | null>(null);

  const sensors = useSensors(
    useSensor(MouseSensor, { activationConstraint: { distance: 5 } }),
    useSensor(TouchSensor, { activationConstraint: { delay: 400, tolerance: 8 } }),
  );

  const announcements = useMemo(() => {
    const labels = new Map(groups?.folders.map((g) => [g.folder.id, g.label]));
    return dragAnnouncements((id) => labels.get(id));
  }, [groups]);

  const items = useMemo<Item[] | null>(() => {
    if (!groups) return null;
    const list: Item[] = [];
    for (const group of groups.folders) {
      const shown = group.notes.filter((n) => isShown(n.type)).sort(compare);
      const open = isOpen(group.id);
      list.push({ type: 'folder', key: group.id, group, count: shown.length, open });
      if (open) for (const note of shown) list.push({ type: 'note', key: note.id, note, folderId: group.folder.id, indented: true });
    }
    const loose = groups.loose.filter((n) => isShown(n.type)).sort(compare);
    if (groups.folders.length > 0 && (loose.length > 0 || drag?.note.folderId)) list.push({ type: 'gap', key: 'gap' });
    for (const note of loose) list.push({ type: 'note', key: note.id, note, folderId: '', indented: false });
    // A note taken from a folder can always be dropped below the folders.
    if (drag?.note.folderId) list.push({ type: 'zone', key: 'zone', empty: loose.length === 0 });
    return list;
  }, [groups, isShown, compare, isOpen, drag?.note.folderId]);

  const clearHold = () => {
    if (holdTimer.current) clearTimeout(holdTimer.current.timer);
    holdTimer.current = null;
  };
  useEffect(() => clearHold, []);

  const onDragStart = (event: DragStartEvent) => {
    const note = event.active.data.current?.note as NoteMeta | undefined;
    if (note) setDrag({ note, overFolderId: null });
  };
  const onDragOver = (event: DragOverEvent) => {
    const target = targetOf(event.over?.data.current);
    setDrag((d) => (d && d.overFolderId !== target ? { ...d, overFolderId: target } : d));
    const groupId = target ? folderGroupId(target) : null;
    if (holdTimer.current?.id === groupId) return;
    clearHold();
    if (groupId && !isOpen(groupId)) {
      holdTimer.current = { id: groupId, timer: setTimeout(() => expand(groupId), OPEN_HELD_FOLDER_MS) };
    }
  };
  const endDrag = () => {
    clearHold();
    setDrag(null);
    justDragged.current = true;
    setTimeout(() => { justDragged.current = false; }, 0);
  };
  const onDragEnd = (event: DragEndEvent) => {
    const note = event.active.data.current?.note as NoteMeta | undefined;
    const target = targetOf(event.over?.data.current);
    endDrag();
    if (note && target !== null && canWrite) void move(note, target);
  };

  const followLink = useCallback((event: ReactMouseEvent) => {
    if (justDragged.current) {
      event.preventDefault();
      return;
    }
    onFollowLink();
  }, [onFollowLink]);

  if (!items) {
    return (
      <div className="flex flex-col gap-2 px-3 py-2" aria-busy="true">
        <Skeleton className="h-4 w-2/3" />
        <Skeleton className="h-4 w-1/2" />
      </div>
    );
  }

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={pointerWithin}
      onDragStart={onDragStart}
      onDragOver={onDragOver}
      onDragEnd={onDragEnd}
      onDragCancel={endDrag}
      accessibility={{ screenReaderInstructions: { draggable: DRAG_HINT }, announcements }}
    >
      <VirtualTree
        items={items}
        drag={drag}
        canWrite={canWrite}
        showPreview={showPreview}
        onToggle={toggle}
        onFollowLink={followLink}
      />
      <DragOverlay dropAnimation={null}>
        {drag && (
          <div className="flex max-w-[224px] items-center gap-1.5 truncate rounded-md border bg-popover px-2 py-1 text-sm shadow-(--shadow-md)">
            <NoteKindIcon type={drag.note.type} className="size-3.5 shrink-0 text-mq-icon" />
            <span className="truncate">{drag.note.title || UNTITLED}</span>
          </div>
        )}
      </DragOverlay>
    </DndContext>
  );
}

function VirtualTree({ items, drag, canWrite, showPreview, onToggle, onFollowLink }: {
  items: Item[];
  drag: DragState | null;
  canWrite: boolean;
  showPreview: boolean;
  onToggle(groupId: string): void;
  onFollowLink(event: ReactMouseEvent): void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const location = useNoteLocation();
  const activeNoteId = location?.noteId ?? null;
  const now = useNow();
  const rowHeight = showPreview ? 50 : 32;
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: (i) => {
      const item = items[i];
      return item.type === 'folder' ? HEADER_HEIGHT : item.type === 'gap' ? GAP_HEIGHT : item.type === 'zone' ? ZONE_HEIGHT : rowHeight;
    },
    getItemKey: (i) => items[i].key,
    overscan: 12,
  });
  useEffect(() => virtualizer.measure(), [rowHeight, virtualizer]);

  const dragFrom = drag?.note.folderId ?? null;
  const highlighted = (folderId: string) => drag !== null && drag.overFolderId === folderId && dragFrom !== folderId;

  return (
    <div ref={scroller} role="region" aria-label="Notes" className="flex min-h-0 flex-1 flex-col overflow-y-auto px-2 pb-3">
      <div style={{ height: virtualizer.getTotalSize(), position: 'relative', flexShrink: 0 }}>
        {virtualizer.getVirtualItems().map((v) => {
          const item = items[v.index];
          return (
            <div key={v.key} style={{ position: 'absolute', top: 0, left: 0, right: 0, height: v.size, transform: `translateY(${v.start}px)` }}>
              {item.type === 'folder' && (
                <FolderHeader group={item.group} count={item.count} open={item.open} canWrite={canWrite}
                  highlighted={highlighted(item.group.folder.id)} onToggle={onToggle} />
              )}
              {item.type === 'note' && (
                <NoteRow note={item.note} folderId={item.folderId} indented={item.indented} active={item.note.id === activeNoteId}
                  showPreview={showPreview} now={now} canWrite={canWrite} dragging={drag?.note.id === item.note.id}
                  highlighted={highlighted(item.folderId)} onFollowLink={onFollowLink} />
              )}
              {item.type === 'zone' && <LooseZone empty={item.empty} highlighted={highlighted('')} canWrite={canWrite} />}
            </div>
          );
        })}
      </div>
      <ListTail highlighted={highlighted('')} canWrite={canWrite} />
    </div>
  );
}

/** The empty rest of the list below the notes: a drop there takes a note out of its folder. */
function ListTail({ highlighted, canWrite }: { highlighted: boolean; canWrite: boolean }) {
  const { setNodeRef } = useDroppable({ id: 'loose-tail', data: { folderId: '' }, disabled: !canWrite });
  return <div ref={setNodeRef} data-list-tail="" className={cn('min-h-8 flex-1 rounded-md', highlighted && 'bg-mq-accent-quiet')} />;
}

function LooseZone({ empty, highlighted, canWrite }: { empty: boolean; highlighted: boolean; canWrite: boolean }) {
  const { setNodeRef } = useDroppable({ id: 'loose', data: { folderId: '' }, disabled: !canWrite });
  return (
    <div ref={setNodeRef} className={cn('flex h-8 items-center justify-center rounded-md text-xs text-muted-foreground',
      highlighted && 'bg-mq-accent-quiet ring-1 ring-mq-accent')}>
      {empty && 'Drop here to take it out of its folder'}
    </div>
  );
}

const FolderHeader = memo(function FolderHeader({ group, count, open, canWrite, highlighted, onToggle }: {
  group: FolderGroup; count: number; open: boolean; canWrite: boolean; highlighted: boolean; onToggle(id: string): void;
}) {
  const { setNodeRef } = useDroppable({ id: group.id, data: { folderId: group.folder.id }, disabled: !canWrite });
  const [menuOpen, setMenuOpen] = useState(false);
  const createNote = useCreateNote();
  const label = group.label;
  return (
    <div
      ref={setNodeRef}
      data-folder-group={group.folder.id}
      className={cn('group/header flex h-6 items-center gap-1 rounded-md pr-1 pl-1', highlighted && 'bg-mq-accent-quiet ring-1 ring-mq-accent')}
      onContextMenu={canWrite ? (e) => { e.preventDefault(); setMenuOpen(true); } : undefined}
    >
      <button
        type="button"
        aria-expanded={open}
        onClick={() => onToggle(group.id)}
        className="flex min-w-0 flex-1 items-center gap-1 rounded-sm text-left font-mono text-[11px] tracking-wide text-muted-foreground uppercase outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
      >
        {open ? <ChevronDown className="size-3.5 shrink-0" aria-hidden="true" /> : <ChevronRight className="size-3.5 shrink-0" aria-hidden="true" />}
        <span className="truncate">{label}</span>
      </button>
      {canWrite && (
        <div className={cn('flex items-center max-md:opacity-100 md:opacity-0 md:group-hover/header:opacity-100 md:group-focus-within/header:opacity-100',
          menuOpen && 'md:opacity-100')}>
          <button type="button" aria-label={`New note in ${label}`} onClick={() => void createNote(group.folder.id)}
            className="inline-flex size-5 items-center justify-center rounded-sm text-mq-icon hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50 outline-none">
            <Plus className="size-3.5" aria-hidden="true" />
          </button>
          <FolderMenu folder={group.folder} open={menuOpen} onOpenChange={setMenuOpen} />
        </div>
      )}
      <span className="w-5 shrink-0 text-right font-mono text-[11px] text-muted-foreground tabular-nums">{count}</span>
    </div>
  );
});

function FolderMenu({ folder, open, onOpenChange }: { folder: Folder; open: boolean; onOpenChange(open: boolean): void }) {
  const { setDialog } = useWorkspace();
  const createNote = useCreateNote();
  const workspace = useActiveWorkspace();
  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label={`Actions for ${folder.label}`}
          className="inline-flex size-5 items-center justify-center rounded-sm text-mq-icon hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50 outline-none">
          <Ellipsis className="size-3.5" aria-hidden="true" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuItem onSelect={() => void createNote(folder.id, 'text')}>New note here</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => void createNote(folder.id, 'draw')}>New drawing here</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => void createNote(folder.id, 'todo')}>New to-do list here</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => setDialog({ kind: 'rename-folder', folderId: folder.id })}>Rename</DropdownMenuItem>
        {workspace?.role === 'owner' && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuItem variant="destructive" onSelect={() => setDialog({ kind: 'delete-folder', folderId: folder.id })}>
              Delete folder
            </DropdownMenuItem>
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

const NoteRow = memo(function NoteRow({
  note, folderId, indented, active, showPreview, now, canWrite, dragging, highlighted, onFollowLink,
}: {
  note: NoteMeta; folderId: string; indented: boolean; active: boolean; showPreview: boolean; now: number; canWrite: boolean;
  dragging: boolean; highlighted: boolean; onFollowLink(event: ReactMouseEvent): void;
}) {
  const workspace = useActiveWorkspace();
  const hasMenu = note.role !== 'viewer';
  const mayMove = note.workspaceId === workspace?.id && note.role === 'owner';
  const [menuOpen, setMenuOpen] = useState(false);
  const { setNodeRef: dragRef, listeners, attributes } = useDraggable({
    id: note.id, data: { note }, disabled: !mayMove || menuOpen,
  });
  const { setNodeRef: dropRef } = useDroppable({ id: `row:${note.id}`, data: { folderId }, disabled: !canWrite });
  const title = note.title || UNTITLED;
  const published = note.public ? (
    <span title="Published" aria-label="Published" className="ml-auto size-[5px] shrink-0 rounded-full bg-mq-accent" />
  ) : null;
  const time = (
    <span className={cn('ml-auto shrink-0 pl-2 font-mono text-[10.5px] text-muted-foreground tabular-nums',
      hasMenu && 'max-md:hidden md:group-hover/row:opacity-0 md:group-focus-within/row:opacity-0', hasMenu && menuOpen && 'md:opacity-0')}>
      {timeLabel(note.updatedAt, now)}
    </span>
  );
  return (
    <div ref={dropRef} className={cn('group/row relative h-full py-px', highlighted && 'bg-mq-accent-quiet')}>
      <Link
        ref={dragRef}
        to={notePath(note.workspaceId, note.id)}
        aria-current={active ? 'page' : undefined}
        data-note-row={note.id}
        onClick={onFollowLink}
        onContextMenu={hasMenu ? (e) => { e.preventDefault(); setMenuOpen(true); } : undefined}
        {...listeners}
        {...attributes}
        role={undefined}
        aria-roledescription={mayMove ? 'draggable note' : undefined}
        className={cn(
          'relative flex h-full flex-col justify-center rounded-md pr-2 outline-none select-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50',
          indented ? 'pl-6' : 'pl-3',
          active && 'bg-sidebar-accent text-sidebar-accent-foreground',
          dragging && 'opacity-40',
        )}
      >
        {active && <span aria-hidden="true" className="absolute top-1 bottom-1 left-0 w-[2px] rounded-full bg-mq-accent" />}
        <span className={cn('flex min-w-0 items-center gap-1.5 text-sm', hasMenu && 'pr-6 md:pr-0')}>
          <NoteKindIcon type={note.type} className="size-3.5 shrink-0 text-mq-icon" />
          <span className="truncate">{title}</span>
          {!showPreview && published}
          {time}
        </span>
        {showPreview && (
          <span className="flex min-w-0 items-center gap-1.5 pl-5 text-xs text-muted-foreground">
            <span className="truncate">{note.preview || EMPTY_PREVIEW[note.type ?? 'text']}</span>
            {published}
          </span>
        )}
      </Link>
      {hasMenu && (
        <div className={cn('absolute top-1 right-1 max-md:opacity-100 md:opacity-0 md:group-hover/row:opacity-100 md:group-focus-within/row:opacity-100',
          menuOpen && 'md:opacity-100')}>
          <NoteMenu note={note} open={menuOpen} onOpenChange={setMenuOpen} />
        </div>
      )}
    </div>
  );
});

function NoteMenu({ note, open, onOpenChange }: { note: NoteMeta; open: boolean; onOpenChange(open: boolean): void }) {
  const { setDialog } = useWorkspace();
  const workspace = useActiveWorkspace();
  const folders = useFolders();
  const move = useMoveNote();
  const title = note.title || UNTITLED;
  const owns = note.workspaceId === workspace?.id && note.role === 'owner';
  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange} modal={false}>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label={`Actions for ${title}`}
          className="inline-flex size-6 items-center justify-center rounded-sm text-mq-icon hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50 outline-none">
          <Ellipsis className="size-4" aria-hidden="true" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="min-w-44">
        <DropdownMenuItem onSelect={() => setDialog({ kind: 'rename-note', noteId: note.id })}>Rename</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => copyText(shareOrigin() + notePath(note.workspaceId, note.id))}>Copy link</DropdownMenuItem>
        <DropdownMenuItem onSelect={() => setDialog({ kind: 'export-note', noteId: note.id })}>Export to markdown…</DropdownMenuItem>
        {owns && (
          <DropdownMenuItem variant="destructive" onSelect={() => setDialog({ kind: 'delete-note', noteId: note.id })}>Delete</DropdownMenuItem>
        )}
        {owns && folders.length > 0 && (
          <>
            <DropdownMenuSeparator />
            <DropdownMenuLabel>Move to</DropdownMenuLabel>
            <DropdownMenuCheckboxItem checked={note.folderId === '' || !folders.some((f) => f.id === note.folderId)}
              onSelect={() => void move(note, '')}>
              No folder
            </DropdownMenuCheckboxItem>
            {folders.map((f) => (
              <DropdownMenuCheckboxItem key={f.id} checked={note.folderId === f.id} onSelect={() => void move(note, f.id)}>
                <span className="truncate">{f.label}</span>
              </DropdownMenuCheckboxItem>
            ))}
          </>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
