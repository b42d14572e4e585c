// The header's "Share" button: who sees the note, its app link, and the
// switch that publishes it as a read-only web page.
import { Check, Share2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Link } from 'react-router';
import { toast } from 'sonner';
import { notePath, publicNotePath, shareOrigin, workspaceSettingsPath } from '../frame/paths';
import { useActiveWorkspace, useNote } from '../sync/hooks';
import { activeMemberCount } from '../sync/records';
import { useNotesRepo, useWorkspacesRepo } from '../sync/repos';
import { Button } from '../ui/button';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/popover';
import { Switch } from '../ui/switch';
import { countOf } from '../workspace/labels';
import { useCopy } from '../workspace/platform';

export const PUBLISH_FAILED = "Couldn't update publishing";

const withoutScheme = (url: string) => url.replace(/^[a-z][a-z0-9+.-]*:\/\//i, '');

function LinkRow({ url, label }: { url: string; label: string }) {
  const { copied, copy } = useCopy();
  return (
    <div className="flex items-center gap-2">
      <span className="min-w-0 flex-1 truncate font-mono text-[11px] text-muted-foreground" title={url}>{withoutScheme(url)}</span>
      <button type="button" aria-label={label} onClick={() => copy(url)} data-copied={copied ? '' : undefined}
        className="inline-flex h-6 shrink-0 items-center gap-1 rounded-full border px-2.5 text-xs outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50">
        {copied ? <><Check className="size-3 text-(--success)" aria-hidden="true" />copied</> : 'copy link'}
      </button>
    </div>
  );
}

export function ShareButton({ noteId }: { noteId: string }) {
  const note = useNote(noteId);
  const workspace = useActiveWorkspace();
  const notesRepo = useNotesRepo();
  const workspacesRepo = useWorkspacesRepo();
  const [pending, setPending] = useState<boolean | null>(null);
  // The switch shows the asked-for state until the note's record catches up.
  useEffect(() => {
    if (pending !== null && note && note.public === pending) setPending(null);
  }, [note, pending]);
  if (!note) return null;
  const isPublic = pending ?? note.public;
  const canPublish = note.role === 'owner' && !!notesRepo?.publish;
  const appLink = `${shareOrigin()}${notePath(note.workspaceId, note.id)}`;
  const publicLink = `${shareOrigin()}${publicNotePath(note.workspaceId, note.id)}`;
  const setPublic = async (on: boolean) => {
    if (!notesRepo) return;
    setPending(on);
    try {
      await notesRepo.publish.setPublic(note.id, on);
    } catch (error) {
      console.error('[sharing] publish failed', error);
      toast.error(PUBLISH_FAILED);
      setPending(null);
    }
  };
  return (
    // Members join and leave between openings: each opening asks for the current list.
    <Popover onOpenChange={(open) => { if (open) void workspacesRepo?.refresh(); }}>
      <PopoverTrigger asChild>
        <Button variant="outline" size="xs" aria-label="Share">
          <Share2 aria-hidden="true" />
          Share
        </Button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-[352px] p-0" data-share-popover="">
        <div className="flex flex-col gap-2 p-3">
          <span className="text-sm font-medium">Shared with the workspace</span>
          <span className="text-xs text-muted-foreground">
            {workspace ? `Everyone in ${workspace.name} — ${countOf(activeMemberCount(workspace), 'member')}.` : 'Loading…'}
          </span>
          {workspace && (
            <Button variant="outline" size="sm" className="w-full" asChild>
              <Link to={workspaceSettingsPath(workspace.id)}>{`Manage who can see ${workspace.name}`}</Link>
            </Button>
          )}
        </div>
        <div className="border-t p-3">
          <LinkRow url={appLink} label="copy link" />
        </div>
        {(canPublish || note.public) && (
          <div className="flex flex-col gap-2 border-t p-3">
            <div className="flex items-center gap-3">
              <div className="flex min-w-0 flex-1 flex-col">
                <span className="text-sm font-medium">Publish to web</span>
                <span className="text-xs text-muted-foreground">Read-only page, no sign-in required.</span>
              </div>
              {canPublish && (
                <Switch aria-label="Publish to web" checked={isPublic} disabled={pending !== null} onCheckedChange={(on) => void setPublic(on)} />
              )}
            </div>
            {isPublic && (
              <>
                <LinkRow url={publicLink} label="copy public link" />
                <span className="flex items-center gap-1.5 font-mono text-[11px] text-muted-foreground">
                  <span className="size-1.5 rounded-full bg-(--success)" aria-hidden="true" />
                  public · fresh on every open
                </span>
              </>
            )}
          </div>
        )}
      </PopoverContent>
    </Popover>
  );
}
