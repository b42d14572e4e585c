// The search palette: notes of the active workspace, the other workspaces and
// the workspace actions, in one command list that filters for itself.
import { Command } from 'cmdk';
import {
  CornerDownRight, Download, FolderPlus, Link as LinkIcon, ListChecks, Lock, PanelLeft, Pencil, Plus, RefreshCw, Settings, SquarePen, Sun,
  Trash, UserPlus, type LucideIcon,
} from 'lucide-react';
import { Dialog as DialogPrimitive } from 'radix-ui';
import { memo, useCallback, useEffect, useMemo, useState, type UIEvent } from 'react';
import { useNavigate } from 'react-router';
import { useAuth } from '../frame/auth/AuthProvider';
import { useNoteLocation } from '../frame/location';
import { PERSONAL_SETTINGS_PATH, notePath, shareOrigin, workspacePath, workspaceSettingsPath } from '../frame/paths';
import { useTheme } from '../frame/theme/ThemeProvider';
import { useActiveWorkspace, useNotes, useWorkspaces } from '../sync/hooks';
import { flushAllNow } from '../sync/provider';
import type { NoteMeta } from '../sync/records';
import { useNotesRepo, useWorkspacesRepo } from '../sync/repos';
import { useNoteSearch, warmTitleIndex } from '../sync/search';
import { cleanSignOut } from '../sync/signOut';
import { DialogOverlay } from '../ui/dialog';
import { Kbd } from '../ui/kbd';
import { COMMAND_ACTIONS, actionMatches, isActionAvailable, type ActionId } from './actions';
import { NoteKindIcon } from './icons';
import { timeLabel } from './labels';
import { useCreateNote } from './noteActions';
import { UNTITLED } from './noteOrder';
import { copyText, useIsMac } from './platform';
import { WORKSPACE_SHORTCUTS, shortcutLabel } from './shortcuts';
import { useNow } from './useNow';
import { useWorkspace } from './WorkspaceProvider';

const ACTION_ICON: Record<ActionId, LucideIcon> = {
  'new-note': Plus,
  'new-drawing': SquarePen,
  'new-todo': ListChecks,
  'new-folder': FolderPlus,
  'move-note': CornerDownRight,
  'rename-note': Pencil,
  'copy-link': LinkIcon,
  'export-note': Download,
  'rename-folder': Pencil,
  'workspace-settings': UserPlus,
  'new-workspace': Plus,
  'delete-note': Trash,
  'delete-folder': Trash,
  'force-sync': RefreshCw,
  'toggle-sidebar': PanelLeft,
  'toggle-theme': Sun,
  settings: Settings,
  'sign-out': Lock,
};

/** Note entries rendered at first; more follow as the list scrolls, so thousands of notes never stall a keystroke. */
export const NOTE_PAGE = 12;

export function Palette() {
  const { paletteOpen, setPaletteOpen } = useWorkspace();
  const onOpenChange = (open: boolean) => setPaletteOpen(open);
  return (
    <DialogPrimitive.Root open={paletteOpen} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogOverlay className="backdrop-blur-none" />
        <DialogPrimitive.Content
          data-palette=""
          className="fixed top-24 left-1/2 z-50 w-[520px] max-w-[calc(100vw-48px)] -translate-x-1/2 overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-(--shadow-lg) outline-none"
        >
          <DialogPrimitive.Title className="sr-only">Search notes and actions</DialogPrimitive.Title>
          <DialogPrimitive.Description className="sr-only">Jump to a note or run a workspace action.</DialogPrimitive.Description>
          {/* The list and its query exist only while open: closing, by any means, clears the query. */}
          {paletteOpen && <PaletteList close={() => onOpenChange(false)} />}
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}

/**
 * Builds the title index in idle time once the note list is there, so the
 * first palette opening of a large workspace does not pay for it.
 */
export function SearchIndexWarmup() {
  const repo = useNotesRepo();
  const loaded = useNotes() !== null;
  useEffect(() => (repo && loaded ? warmTitleIndex(repo) : undefined), [repo, loaded]);
  return null;
}

interface NoteEntry {
  note: NoteMeta;
  detail: string | null;
}

function PaletteList({ close }: { close(): void }) {
  const [query, setQuery] = useState('');
  const navigate = useNavigate();
  const notes = useNotes();
  const hits = useNoteSearch(query);
  const workspaces = useWorkspaces();
  const active = useActiveWorkspace();
  const workspacesRepo = useWorkspacesRepo();
  const run = useRunAction(close);
  const context = useActionContext();
  const isMac = useIsMac();
  const now = useNow();
  const [limit, setLimit] = useState({ query, count: NOTE_PAGE });
  const shownCount = limit.query === query ? limit.count : NOTE_PAGE;

  const trimmed = query.trim();
  const noteEntries = useMemo<NoteEntry[]>(() => {
    if (!trimmed) return (notes ?? []).map((note) => ({ note, detail: null }));
    return (hits ?? []).map((hit) => ({ note: hit.note, detail: hit.snippet ?? (hit.note.preview || null) }));
  }, [trimmed, notes, hits]);
  const otherWorkspaces = useMemo(() => {
    const q = trimmed.toLowerCase();
    return (workspaces ?? []).filter((w) => w.id !== active?.id && w.name.toLowerCase().includes(q));
  }, [workspaces, active?.id, trimmed]);
  const actions = COMMAND_ACTIONS.filter((a) => actionMatches(a, query) && isActionAvailable(a.id, context));

  const openNote = useCallback((note: NoteMeta) => {
    close();
    navigate(notePath(note.workspaceId, note.id));
  }, [close, navigate]);

  const onScroll = useCallback((event: UIEvent<HTMLDivElement>) => {
    const el = event.currentTarget;
    if (el.scrollTop + el.clientHeight >= el.scrollHeight - 200 && shownCount < noteEntries.length) {
      setLimit({ query, count: shownCount + NOTE_PAGE * 2 });
    }
  }, [query, shownCount, noteEntries.length]);

  const nothing = noteEntries.length === 0 && otherWorkspaces.length === 0 && actions.length === 0;
  return (
    <Command shouldFilter={false} vimBindings={false} label="Search notes and actions" className="flex flex-col">
      <Command.Input
        value={query}
        onValueChange={setQuery}
        placeholder="Search notes and actions"
        className="h-11 w-full border-b bg-transparent px-4 text-sm outline-none placeholder:text-muted-foreground"
      />
      <Command.List onScroll={onScroll} className="max-h-[360px] overflow-y-auto p-1.5 [&_[cmdk-group-heading]]:px-2 [&_[cmdk-group-heading]]:py-1.5 [&_[cmdk-group-heading]]:text-xs [&_[cmdk-group-heading]]:text-muted-foreground">
        {nothing && <div className="px-3 py-6 text-center text-sm text-muted-foreground">No matches.</div>}
        {noteEntries.length > 0 && (
          <Command.Group heading="Notes">
            {/* Keyed by position: a keystroke then updates the rows in place instead of
                mounting a fresh set, which is most of a keystroke's cost in a big workspace. */}
            {noteEntries.slice(0, shownCount).map(({ note, detail }, i) => (
              <NoteItem key={i} note={note} detail={detail} now={now} onOpen={openNote} />
            ))}
          </Command.Group>
        )}
        {otherWorkspaces.length > 0 && (
          <Command.Group heading="Workspaces">
            {otherWorkspaces.map((w) => (
              <Command.Item key={w.id} value={`workspace:${w.id}`} className={itemClass}
                onSelect={() => { close(); workspacesRepo?.setActive(w.id); navigate(workspacePath(w.id)); }}>
                <CornerDownRight className="size-4 shrink-0 text-mq-icon" aria-hidden="true" />
                <span className="truncate">{`Switch to ${w.name}`}</span>
              </Command.Item>
            ))}
          </Command.Group>
        )}
        {actions.length > 0 && (
          <Command.Group heading="Actions">
            {actions.map((action) => {
              const Icon = ACTION_ICON[action.id];
              return (
                <Command.Item key={action.id} value={action.id} onSelect={() => run(action.id)} className={itemClass}>
                  <Icon className="size-4 shrink-0 text-mq-icon" aria-hidden="true" />
                  <span className="flex-1 truncate">{action.label}</span>
                  {action.shortcut && <Kbd>{shortcutLabel(WORKSPACE_SHORTCUTS[action.shortcut], isMac)}</Kbd>}
                </Command.Item>
              );
            })}
          </Command.Group>
        )}
      </Command.List>
    </Command>
  );
}

const NoteItem = memo(function NoteItem({ note, detail, now, onOpen }: {
  note: NoteMeta; detail: string | null; now: number; onOpen(note: NoteMeta): void;
}) {
  return (
    <Command.Item value={note.id} onSelect={() => onOpen(note)} className={itemClass}>
      <NoteKindIcon type={note.type} className="size-4 shrink-0 text-mq-icon" />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate">{note.title || UNTITLED}</span>
        {detail && <span className="truncate text-xs text-muted-foreground">{detail}</span>}
      </span>
      <span className="shrink-0 font-mono text-[10.5px] text-muted-foreground">{timeLabel(note.updatedAt, now)}</span>
    </Command.Item>
  );
});

const itemClass = 'flex cursor-default items-center gap-2.5 rounded-md px-2 py-1.5 text-sm select-none data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground';

function useActionContext() {
  const { account } = useAuth();
  const active = useActiveWorkspace();
  const location = useNoteLocation();
  const notes = useNotes();
  const openNoteId = location?.noteId ?? null;
  const openNote = openNoteId ? notes?.find((n) => n.id === openNoteId) ?? null : null;
  return { signedIn: !!account, workspaceRole: active?.role ?? null, openNoteId, openNote };
}

/** Runs one action of the table; the palette closes first. */
function useRunAction(close: () => void) {
  const { toggleSidebar, setDialog } = useWorkspace();
  const { toggleTheme } = useTheme();
  const { account } = useAuth();
  const navigate = useNavigate();
  const createNote = useCreateNote();
  const active = useActiveWorkspace();
  const { openNoteId, openNote } = useActionContext();
  return (id: ActionId) => {
    close();
    switch (id) {
      case 'new-note': return void createNote(null, 'text');
      case 'new-drawing': return void createNote(null, 'draw');
      case 'new-todo': return void createNote(null, 'todo');
      case 'new-folder': return setDialog({ kind: 'new-folder' });
      case 'move-note': return openNoteId && setDialog({ kind: 'move-note', noteId: openNoteId });
      case 'rename-note': return openNoteId && setDialog({ kind: 'rename-note', noteId: openNoteId });
      case 'delete-note': return openNoteId && setDialog({ kind: 'delete-note', noteId: openNoteId });
      case 'export-note': return openNoteId && setDialog({ kind: 'export-note', noteId: openNoteId });
      case 'rename-folder': return openNote?.folderId && setDialog({ kind: 'rename-folder', folderId: openNote.folderId });
      case 'delete-folder': return openNote?.folderId && setDialog({ kind: 'delete-folder', folderId: openNote.folderId });
      case 'copy-link': return openNote && copyText(shareOrigin() + notePath(openNote.workspaceId, openNote.id));
      case 'workspace-settings': return active && navigate(workspaceSettingsPath(active.id));
      case 'new-workspace': return setDialog({ kind: 'new-workspace' });
      case 'force-sync': return flushAllNow();
      case 'toggle-sidebar': return toggleSidebar();
      case 'toggle-theme': return toggleTheme();
      case 'settings': return navigate(PERSONAL_SETTINGS_PATH);
      case 'sign-out': return void cleanSignOut(account?.uid ?? null);
    }
  };
}
