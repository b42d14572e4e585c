// Workspace settings: one workspace's name, look, people and the per-browser
// tool sections. The service decides who may do what; the page only hides what
// the user's role cannot use.
import { Dialog as DialogPrimitive } from 'radix-ui';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { PERSONAL_SETTINGS_PATH, workspacePath } from '../frame/paths';
import { ExportWorkspaceDialog } from '../noteExport/ExportDialog';
import { useActiveWorkspaceId, useFolders, useNotes, useWorkspaces } from '../sync/hooks';
import { activeMemberCount, type Workspace } from '../sync/records';
import { useWorkspacesRepo } from '../sync/repos';
import { Button } from '../ui/button';
import { DialogOverlay } from '../ui/dialog';
import { Input } from '../ui/input';
import { Skeleton } from '../ui/skeleton';
import { Spinner } from '../ui/spinner';
import { WorkspaceMark } from '../workspace/avatars';
import { useAction } from '../workspace/failures';
import { countOf } from '../workspace/labels';
import { SettingsSection, SettingsShell } from './SettingsShell';
import { TeamsSection } from './TeamsSection';
import { AiSection, BackupSection } from './ToolSections';
import { VibeSection } from './VibeSection';

export function WorkspaceSettings() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const wsId = params.get('w');
  const workspaces = useWorkspaces();
  useEffect(() => {
    if (!wsId) navigate('/notes', { replace: true });
  }, [wsId, navigate]);
  if (!wsId) return null;
  if (workspaces === null) {
    return (
      <SettingsShell page="workspace-settings" description="Settings for one workspace.">
        <Skeleton className="h-40 w-full animate-pulse" aria-busy="true" />
      </SettingsShell>
    );
  }
  const ws = workspaces.find((w) => w.id === wsId);
  if (!ws) {
    return (
      <SettingsShell page="workspace-settings" description="Settings for one workspace.">
        <SettingsSection title="This workspace isn't available"
          description="It was deleted, you were removed from it, or the link belongs to another account.">
          <div>
            <Button variant="outline" size="sm" asChild>
              <Link to={PERSONAL_SETTINGS_PATH}>Go to personal settings</Link>
            </Button>
          </div>
        </SettingsSection>
      </SettingsShell>
    );
  }
  const owner = ws.role === 'owner';
  const description = `${owner ? 'People, invites and tooling' : 'Tooling'} for ${ws.name}. Your account and how scribbix looks live in personal settings.`;
  return (
    <SettingsShell page="workspace-settings" description={description}>
      {owner && <WorkspaceSection ws={ws} />}
      {owner && <VibeSection ws={ws} />}
      {owner && <TeamsSection ws={ws} />}
      <ExportSection ws={ws} />
      <AiSection />
      <BackupSection />
    </SettingsShell>
  );
}

/** The whole workspace as a zip of markdown files; the notes list is the active workspace's, so only that one exports. */
function ExportSection({ ws }: { ws: Workspace }) {
  const activeId = useActiveWorkspaceId();
  const notes = useNotes();
  const folders = useFolders();
  const [open, setOpen] = useState(false);
  const ready = activeId === ws.id && notes !== null;
  return (
    <SettingsSection title="Export"
      description="Every note of the workspace in one zip, a folder for each folder: text notes and to-do lists as markdown, drawings as PNG images with their scene files."
      trailing={ready
        ? <Button variant="outline" size="sm" onClick={() => setOpen(true)}>Export to markdown</Button>
        : <Button variant="outline" size="sm" asChild><Link to={workspacePath(ws.id)}>Open the workspace to export it</Link></Button>}>
      {ready && (
        <ExportWorkspaceDialog name={ws.name} notes={notes} folders={folders} open={open} onOpenChange={setOpen} />
      )}
    </SettingsSection>
  );
}

function useWorkspaceNoteCount(wsId: string): number {
  const notes = useNotes();
  const activeId = useActiveWorkspaceId();
  return activeId === wsId && notes ? notes.length : 0;
}

export function WorkspaceSection({ ws }: { ws: Workspace }) {
  const repo = useWorkspacesRepo();
  const [name, setName] = useState(ws.name);
  // The field follows a rename made elsewhere unless the user has typed something else.
  const shown = useRef(ws.name);
  useEffect(() => {
    setName((current) => (current === shown.current ? ws.name : current));
    shown.current = ws.name;
  }, [ws.name]);
  const rename = useAction(async (next: string) => repo?.rename(ws.id, next));
  const trimmed = name.trim();
  const canSave = trimmed !== '' && trimmed !== ws.name && !rename.busy;
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (canSave) void rename.call(trimmed);
  };
  const [deleting, setDeleting] = useState(false);
  const notes = countOf(useWorkspaceNoteCount(ws.id), 'note');
  const people = countOf(activeMemberCount(ws), 'person');
  return (
    <SettingsSection title="Workspace"
      description="The name and mark everyone in the workspace sees in their switcher. The mark's letters follow the name."
      footer={(
        <div className="flex items-center gap-3">
          <div className="flex min-w-0 flex-1 flex-col">
            <span className="text-sm font-medium">Delete this workspace</span>
            <span className="text-xs text-muted-foreground">{`${notes} for ${people}, permanently. There is no undo.`}</span>
          </div>
          <Button variant="destructive" size="sm" onClick={() => setDeleting(true)}>Delete</Button>
        </div>
      )}>
      <form onSubmit={submit} className="flex flex-col gap-1.5">
        <div className="flex items-center gap-2">
          <WorkspaceMark workspace={ws} size={26} />
          <Input aria-label="Workspace name" value={name} maxLength={60} onChange={(e) => setName(e.target.value)} spellCheck={false} className="flex-1" />
          <Button type="submit" variant="outline" disabled={!canSave}>
            {rename.busy && <Spinner />}
            Save
          </Button>
        </div>
        {rename.error && <p role="alert" className="text-sm text-destructive">{rename.error}</p>}
      </form>
      <DeleteWorkspaceDialog ws={ws} open={deleting} close={() => setDeleting(false)} notes={notes} people={people} />
    </SettingsSection>
  );
}

function DeleteWorkspaceDialog({ ws, open, close, notes, people }: {
  ws: Workspace; open: boolean; close(): void; notes: string; people: string;
}) {
  const repo = useWorkspacesRepo();
  const navigate = useNavigate();
  const [typed, setTyped] = useState('');
  const remove = useAction(async () => {
    if (!repo) throw new Error('Not signed in');
    await repo.remove(ws.id);
    const next = repo.workspaces.getSnapshot()?.find((w) => w.id !== ws.id);
    navigate(next ? workspacePath(next.id) : '/notes', { replace: true });
  });
  const matches = typed.trim() === ws.name;
  const onOpenChange = (next: boolean) => {
    if (next || remove.busy) return;
    setTyped('');
    remove.reset();
    close();
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (matches && !remove.busy) void remove.call();
  };
  return (
    <DialogPrimitive.Root open={open} onOpenChange={onOpenChange}>
      <DialogPrimitive.Portal>
        <DialogOverlay />
        <DialogPrimitive.Content
          className="fixed top-[88px] left-1/2 z-50 w-[480px] max-w-[calc(100vw-2rem)] -translate-x-1/2 rounded-lg border bg-popover p-6 text-popover-foreground shadow-(--shadow-lg) outline-none">
          <form onSubmit={submit} className="grid gap-4">
            <DialogPrimitive.Title className="font-heading text-base font-semibold">{`Delete “${ws.name}”?`}</DialogPrimitive.Title>
            <DialogPrimitive.Description className="text-sm text-muted-foreground">
              {`${notes} and every folder in this workspace are deleted for ${people}, including any public links. This cannot be undone.`}
            </DialogPrimitive.Description>
            <label className="grid gap-1.5 text-sm">
              <span>Type <span className="font-mono">{ws.name}</span> to confirm</span>
              <Input autoFocus value={typed} placeholder={ws.name} onChange={(e) => setTyped(e.target.value)} disabled={remove.busy} spellCheck={false} />
            </label>
            {remove.error && <p role="alert" className="text-sm text-destructive">{remove.error}</p>}
            <div className="flex justify-end gap-2">
              <Button variant="outline" onClick={() => onOpenChange(false)} disabled={remove.busy}>Cancel</Button>
              <Button type="submit" variant="destructive" disabled={!matches || remove.busy}>
                {remove.busy ? <><Spinner />Deleting…</> : 'Delete workspace'}
              </Button>
            </div>
          </form>
        </DialogPrimitive.Content>
      </DialogPrimitive.Portal>
    </DialogPrimitive.Root>
  );
}
