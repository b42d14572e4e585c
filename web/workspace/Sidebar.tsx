// The sidebar's content, shared by the wide sidebar and the narrow drawer:
// workspace switcher, list tools, note tree and the footer.
import { ArrowUpDown, Check, ChevronsUpDown, ListFilter, Plus, Search, Settings } from 'lucide-react';
import { useCallback } from 'react';
import { Link, useNavigate } from 'react-router';
import { workspacePath, workspaceSettingsPath } from '../frame/paths';
import { useActiveWorkspace, useWorkspaces } from '../sync/hooks';
import type { NoteType } from '../sync/records';
import { useWorkspacesRepo } from '../sync/repos';
import { cn } from '../ui/cn';
import {
  DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuRadioGroup,
  DropdownMenuRadioItem, DropdownMenuSeparator, DropdownMenuTrigger,
} from '../ui/dropdown-menu';
import { Kbd } from '../ui/kbd';
import { Skeleton } from '../ui/skeleton';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/tooltip';
import { AccountMenu } from './AccountMenu';
import { WorkspaceMark } from './avatars';
import { useCreateNote } from './noteActions';
import { NoteTree } from './NoteTree';
import { NotificationsBell } from './notificationsSlot';
import type { NoteSort } from './noteOrder';
import { useIsMac } from './platform';
import { useNoteSort, useNoteTypeFilter } from './preferences';
import { WORKSPACE_SHORTCUTS, shortcutLabel } from './shortcuts';
import { useWorkspace } from './WorkspaceProvider';

const toolButton = 'inline-flex size-8 shrink-0 items-center justify-center rounded-md text-mq-icon outline-none hover:bg-sidebar-accent '
  + 'focus-visible:ring-2 focus-visible:ring-ring/50 data-[state=open]:bg-sidebar-accent';

/** `inDrawer`: the narrow-window copy, whose close button needs room at the top right. */
export function SidebarContent({ inDrawer = false }: { inDrawer?: boolean }) {
  const { setDrawerOpen } = useWorkspace();
  // Stable, so the tree's memoised rows do not re-render with the sidebar.
  const closeDrawer = useCallback(() => setDrawerOpen(false), [setDrawerOpen]);
  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className={cn('flex items-center gap-1 px-2 pt-2', inDrawer && 'pr-10')}>
        <WorkspaceSwitcher onLeave={closeDrawer} />
      </div>
      <ToolRow onLeave={closeDrawer} />
      <NoteTree onFollowLink={closeDrawer} />
      <div className="flex items-center gap-1 border-t border-sidebar-border px-2 py-2">
        <AccountMenu onLeave={closeDrawer} />
        <NotificationsBell onLeave={closeDrawer} />
      </div>
    </div>
  );
}

function WorkspaceSwitcher({ onLeave }: { onLeave(): void }) {
  const active = useActiveWorkspace();
  const workspaces = useWorkspaces();
  const repo = useWorkspacesRepo();
  const { setDialog } = useWorkspace();
  const navigate = useNavigate();
  if (!active) return <Skeleton className="h-8 flex-1" />;
  const choose = (id: string) => {
    if (id === active.id) return;
    repo?.setActive(id);
    onLeave();
    navigate(workspacePath(id));
  };
  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button type="button" aria-label={`Workspace: ${active.name}`}
            className="flex h-9 min-w-0 flex-1 items-center gap-2 rounded-md px-1.5 text-left text-sm font-medium outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50 data-[state=open]:bg-sidebar-accent">
            <WorkspaceMark workspace={active} size={24} />
            <span className="min-w-0 flex-1 truncate">{active.name}</span>
            <ChevronsUpDown className="size-4 shrink-0 text-mq-icon" aria-hidden="true" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-64">
          <DropdownMenuLabel>Workspaces</DropdownMenuLabel>
          {(workspaces ?? []).map((w) => (
            <DropdownMenuItem key={w.id} onSelect={() => choose(w.id)}>
              <WorkspaceMark workspace={w} size={20} dimmed={w.id !== active.id} />
              <span className="min-w-0 flex-1 truncate">{w.name}</span>
              <span className="text-[11px] text-muted-foreground">{w.role}</span>
              {w.id === active.id && <Check className="size-4" aria-hidden="true" />}
            </DropdownMenuItem>
          ))}
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => { onLeave(); setDialog({ kind: 'new-workspace' }); }}>
            <Plus aria-hidden="true" />
            New workspace
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      {active.role === 'owner' && (
        <Tooltip>
          <TooltipTrigger asChild>
            <Link to={workspaceSettingsPath(active.id)} aria-label={`Settings for ${active.name}`} onClick={onLeave} className={toolButton}>
              <Settings className="size-4" aria-hidden="true" />
            </Link>
          </TooltipTrigger>
          <TooltipContent>Workspace settings</TooltipContent>
        </Tooltip>
      )}
    </>
  );
}

const KINDS: Array<[NoteType, string]> = [['text', 'Notes'], ['draw', 'Drawboards'], ['todo', 'Tasks']];
const SORTS: Array<[NoteSort, string]> = [['created', 'Created'], ['updated', 'Updated'], ['title', 'Title']];

function ToolRow({ onLeave }: { onLeave(): void }) {
  const { setPaletteOpen, setDialog } = useWorkspace();
  const isMac = useIsMac();
  const { isShown, toggle } = useNoteTypeFilter();
  const { sort, setSort } = useNoteSort();
  const active = useActiveWorkspace();
  const canWrite = active?.role === 'owner' || active?.role === 'editor';
  const createNote = useCreateNote();
  return (
    <div className="flex items-center gap-1 px-2 py-2">
      <button
        type="button"
        onClick={() => { onLeave(); setPaletteOpen(true); }}
        className="flex h-8 min-w-0 flex-1 items-center gap-2 rounded-md border border-sidebar-border px-2 text-sm text-muted-foreground outline-none hover:bg-sidebar-accent focus-visible:ring-2 focus-visible:ring-ring/50"
      >
        <Search className="size-4 shrink-0" aria-hidden="true" />
        <span className="flex-1 text-left">Search</span>
        <Kbd>{shortcutLabel(WORKSPACE_SHORTCUTS.palette, isMac)}</Kbd>
      </button>
      <DropdownMenu>
        <DropdownMenuTrigger className={toolButton} aria-label="Filter by type">
          <ListFilter className="size-4" aria-hidden="true" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          {KINDS.map(([kind, label]) => (
            <DropdownMenuCheckboxItem key={kind} checked={isShown(kind)} onCheckedChange={() => toggle(kind)} onSelect={(e) => e.preventDefault()}>
              {label}
            </DropdownMenuCheckboxItem>
          ))}
        </DropdownMenuContent>
      </DropdownMenu>
      <DropdownMenu>
        <DropdownMenuTrigger className={toolButton} aria-label="Sort by">
          <ArrowUpDown className="size-4" aria-hidden="true" />
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuLabel>Sort by</DropdownMenuLabel>
          <DropdownMenuRadioGroup value={sort} onValueChange={(v) => setSort(v as NoteSort)}>
            {SORTS.map(([value, label]) => <DropdownMenuRadioItem key={value} value={value}>{label}</DropdownMenuRadioItem>)}
          </DropdownMenuRadioGroup>
        </DropdownMenuContent>
      </DropdownMenu>
      {canWrite && (
        <DropdownMenu>
          <DropdownMenuTrigger className={toolButton} aria-label="New…">
            <Plus className="size-4" aria-hidden="true" />
          </DropdownMenuTrigger>
          <DropdownMenuContent align="end">
            <DropdownMenuItem onSelect={() => { onLeave(); void createNote(null, 'text'); }}>Note</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => { onLeave(); void createNote(null, 'draw'); }}>Drawboard</DropdownMenuItem>
            <DropdownMenuItem onSelect={() => { onLeave(); void createNote(null, 'todo'); }}>Task</DropdownMenuItem>
            <DropdownMenuSeparator />
            <DropdownMenuItem onSelect={() => { onLeave(); setDialog({ kind: 'new-folder' }); }}>Folder</DropdownMenuItem>
          </DropdownMenuContent>
        </DropdownMenu>
      )}
    </div>
  );
}
