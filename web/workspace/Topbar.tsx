// The page header: sidebar toggle, the title (a field that grows with its
// text), byline, sync dot, presence and the share button.
import { Menu, PanelLeft, Search } from 'lucide-react';
import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { initialsOf } from '../frame/auth/account';
import { dragWindow } from '../frame/desktop/bridge';
import { useWindowButtons, WindowButtons } from '../frame/desktop/WindowButtons';
import { usePresenceRoster, useSyncStatus } from '../sync/hooks';
import type { PresencePeer } from '../sync/records';
import { SYNC_STATUS_COLOR, SYNC_STATUS_LABEL } from '../sync/status';
import { cn } from '../ui/cn';
import { Skeleton } from '../ui/skeleton';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/tooltip';
import { useIsMac, useIsWide } from './platform';
import { ShareButton } from './shareSlot';
import { WORKSPACE_SHORTCUTS, shortcutLabel } from './shortcuts';
import { useWorkspace } from './WorkspaceProvider';

export interface TopbarProps {
  title: string;
  onTitleChange?(title: string): void;
  editableTitle?: boolean;
  noteId?: string;
  byline?: ReactNode;
  center?: ReactNode;
  /** A pulsing bar where the title will be, while the page's record loads. */
  loading?: boolean;
}

const iconButton = 'inline-flex size-8 shrink-0 items-center justify-center rounded-md text-mq-icon outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50';

export function Topbar({ title, onTitleChange, editableTitle = true, noteId, byline, center, loading = false }: TopbarProps) {
  const { sidebarOpen, toggleSidebar, setDrawerOpen, setPaletteOpen } = useWorkspace();
  const wide = useIsWide();
  const isMac = useIsMac();
  // The desktop window's buttons on the left sit here when the open sidebar
  // does not hold them; those on the right always end the bar.
  const leftButtonsHere = useWindowButtons().left.length > 0 && (!sidebarOpen || !wide);
  return (
    <header
      onMouseDown={dragWindow}
      data-topbar=""
      className="relative flex h-11 shrink-0 items-center gap-2 border-b px-2"
    >
      {leftButtonsHere && <WindowButtons side="left" className="mr-2 ml-1" />}
      {wide ? (
        <Tooltip>
          <TooltipTrigger asChild>
            <button type="button" aria-label="Toggle sidebar" onClick={toggleSidebar} className={iconButton}>
              <PanelLeft className="size-4" aria-hidden="true" />
            </button>
          </TooltipTrigger>
          <TooltipContent>{`Toggle sidebar — ${shortcutLabel(WORKSPACE_SHORTCUTS.sidebar, isMac)}`}</TooltipContent>
        </Tooltip>
      ) : (
        <button type="button" aria-label="Open note list" onClick={() => setDrawerOpen(true)} className={iconButton}>
          <Menu className="size-4" aria-hidden="true" />
        </button>
      )}
      {loading ? (
        <Skeleton className="h-4 w-40" />
      ) : editableTitle ? (
        <TitleField value={title} onChange={onTitleChange} />
      ) : (
        <h1 className="min-w-0 truncate text-sm font-medium">{title}</h1>
      )}
      <div className="flex-1" />
      {center && <div className="absolute top-0 left-1/2 flex h-full -translate-x-1/2 items-center">{center}</div>}
      {byline && wide && <span className="truncate font-mono text-[11px] text-muted-foreground">{byline}</span>}
      {!wide && (
        <button type="button" aria-label="Search notes and actions" onClick={() => setPaletteOpen(true)} className={iconButton}>
          <Search className="size-4" aria-hidden="true" />
        </button>
      )}
      {noteId && (
        <>
          <SyncDot />
          {wide && <PresenceAvatars />}
          {wide && <ShareButton noteId={noteId} />}
        </>
      )}
      <WindowButtons side="right" className="mr-1 ml-2" />
    </header>
  );
}

const TITLE_MIN = 60;
const TITLE_MAX = 420;
const PLACEHOLDER = 'Untitled';

function TitleField({ value, onChange }: { value: string; onChange?(title: string): void }) {
  const mirror = useRef<HTMLSpanElement>(null);
  const [width, setWidth] = useState(TITLE_MIN);
  useLayoutEffect(() => {
    const node = mirror.current;
    if (!node) return undefined;
    const measure = () => setWidth(Math.min(TITLE_MAX, Math.max(TITLE_MIN, node.getBoundingClientRect().width + 2)));
    measure();
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(node);
    return () => observer?.disconnect();
  }, [value]);
  return (
    <span className="relative min-w-0">
      <span ref={mirror} aria-hidden="true" className="invisible absolute top-0 left-0 text-sm font-medium whitespace-pre">
        {value || PLACEHOLDER}
      </span>
      <input
        aria-label="Note title"
        value={value}
        placeholder={PLACEHOLDER}
        spellCheck={false}
        onChange={(e) => onChange?.(e.target.value)}
        style={{ width }}
        className="max-w-full rounded-sm bg-transparent px-0 text-sm font-medium outline-none placeholder:text-muted-foreground focus-visible:ring-2 focus-visible:ring-ring/50"
      />
    </span>
  );
}

function SyncDot() {
  const status = useSyncStatus();
  const word = SYNC_STATUS_LABEL[status];
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span role="img" aria-label={`Sync status: ${word}`} data-sync-status={status} className="inline-flex size-6 items-center justify-center">
          <span className={cn('size-[7px] rounded-full', status === 'syncing' && 'animate-pulse')} style={{ background: SYNC_STATUS_COLOR[status] }} />
        </span>
      </TooltipTrigger>
      <TooltipContent>{word}</TooltipContent>
    </Tooltip>
  );
}

function PresenceAvatars() {
  const roster = usePresenceRoster();
  if (roster.length === 0) return null;
  const shown = roster.slice(0, 3);
  const rest = roster.length - shown.length;
  return (
    <div className="flex items-center">
      {shown.map((peer, i) => <PeerAvatar key={peer.clientId} peer={peer} first={i === 0} />)}
      {rest > 0 && (
        <span className="-ml-1.5 inline-flex h-[22px] min-w-[22px] items-center justify-center rounded-full bg-muted px-1 font-mono text-[10px] text-muted-foreground ring-2 ring-background">
          +{rest}
        </span>
      )}
    </div>
  );
}

function PeerAvatar({ peer, first }: { peer: PresencePeer; first: boolean }) {
  const label = peer.email ? `${peer.name} — ${peer.email}` : peer.name;
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <span role="img" aria-label={label} className={cn('inline-flex size-[22px] shrink-0 items-center justify-center overflow-hidden rounded-full font-mono text-[9px] font-semibold text-white ring-2 ring-background', !first && '-ml-1.5')}
          style={{ background: peer.color }}>
          {peer.photoURL ? <img src={peer.photoURL} alt="" referrerPolicy="no-referrer" className="size-full object-cover" /> : initialsOf(peer.name, peer.email ?? '')}
        </span>
      </TooltipTrigger>
      <TooltipContent>{label}</TooltipContent>
    </Tooltip>
  );
}
