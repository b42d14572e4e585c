// The one place the workspace's dialogs are shown, chosen by the dialog request.
import { Check, Folder as FolderIcon, FolderMinus } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useNavigate } from 'react-router';
import { useNoteLocation } from '../../frame/location';
import { workspacePath } from '../../frame/paths';
import { useActiveWorkspaceId, useFolders, useNotes } from '../../sync/hooks';
import { useNotesRepo } from '../../sync/repos';
import { Button } from '../../ui/button';
import { cn } from '../../ui/cn';
import { ConfirmDialog } from '../../ui/confirm-dialog';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../ui/dialog';
import { Input } from '../../ui/input';
import { reportFailure } from '../failures';
import { countOf } from '../labels';
import { useMoveNote } from '../noteActions';
import { folderGroupId } from '../noteOrder';
import { useCollapsedFolders } from '../preferences';
import { useWorkspace, type DialogRequest } from '../WorkspaceProvider';
import { NewWorkspaceDialog } from './NewWorkspaceDialog';
import { ExportNoteDialog } from '../../noteExport/ExportDialog';

export function DialogHost() {
  const { dialog, setDialog } = useWorkspace();
  const close = () => setDialog(null);
  return (
    <>
      <NewFolderDialog open={dialog?.kind === 'new-folder'} close={close} />
      <RenameNoteDialog request={dialog?.kind === 'rename-note' ? dialog : null} close={close} />
      <RenameFolderDialog request={dialog?.kind === 'rename-folder' ? dialog : null} close={close} />
      <MoveNoteDialog request={dialog?.kind === 'move-note' ? dialog : null} close={close} />
      <DeleteNoteDialog request={dialog?.kind === 'delete-note' ? dialog : null} close={close} />
      <DeleteFolderDialog request={dialog?.kind === 'delete-folder' ? dialog : null} close={close} />
      <ExportNoteRequest request={dialog?.kind === 'export-note' ? dialog : null} close={close} />
      <NewWorkspaceDialog open={dialog?.kind === 'new-workspace'} close={close} />
    </>
  );
}

type RequestOf<K extends DialogRequest['kind']> = Extract<DialogRequest, { kind: K }>;

interface NameDialogProps {
  open: boolean;
  close(): void;
  title: string;
  description: string;
  label: string;
  placeholder?: string;
  initial: string;
  submitLabel: string;
  onSubmit(value: string): void;
}

/** One labelled field; closes at once on submit and leaves the change to report its own failure. */
export function NameDialog({ open, close, title, description, label, placeholder, initial, submitLabel, onSubmit }: NameDialogProps) {
  const [value, setValue] = useState(initial);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (open) setValue(initial);
    // Reset only when the dialog opens, not while the record changes under it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [open]);
  const trimmed = value.trim();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!trimmed) return;
    close();
    onSubmit(trimmed);
  };
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogContent className="max-w-md" onOpenAutoFocus={(e) => { e.preventDefault(); input.current?.focus(); input.current?.select(); }}>
        <form onSubmit={submit} className="grid gap-4">
          <DialogHeader>
            <DialogTitle>{title}</DialogTitle>
            <DialogDescription>{description}</DialogDescription>
          </DialogHeader>
          <label className="grid gap-1.5 text-sm font-medium">
            {label}
            <Input ref={input} value={value} onChange={(e) => setValue(e.target.value)} placeholder={placeholder} spellCheck={false} />
          </label>
          <DialogFooter>
            <Button variant="outline" onClick={close}>Cancel</Button>
            <Button type="submit" disabled={!trimmed}>{submitLabel}</Button>
          </DialogFooter>
        </form>
      </DialogContent>
    </Dialog>
  );
}

function NewFolderDialog({ open, close }: { open: boolean; close(): void }) {
  const repo = useNotesRepo();
  return (
    <NameDialog
      open={open} close={close} title="New folder"
      description="Folders group the sidebar and decide who can see what. New folders start visible to the whole workspace."
      label="Name" placeholder="e.g. incidents" initial="" submitLabel="Create folder"
      onSubmit={(name) => {
        if (!repo) return;
        repo.createFolder(name).catch((error: unknown) => reportFailure('create the folder', error));
      }}
    />
  );
}

/** The last request of a kind, kept while its dialog animates closed. */
function useLastRequest<T>(request: T | null): T | null {
  const last = useRef<T | null>(request);
  if (request) last.current = request;
  return request ?? last.current;
}

function RenameNoteDialog({ request, close }: { request: RequestOf<'rename-note'> | null; close(): void }) {
  const repo = useNotesRepo();
  const notes = useNotes();
  const shown = useLastRequest(request);
  const note = shown ? notes?.find((n) => n.id === shown.noteId) : undefined;
  return (
    <NameDialog
      open={!!request} close={close} title="Rename note" description="The title also heads the note itself."
      label="Title" placeholder="Untitled" initial={note?.title ?? ''} submitLabel="Rename"
      onSubmit={(title) => {
        if (!repo || !shown) return;
        repo.rename(shown.noteId, title).catch((error: unknown) => reportFailure('rename the note', error));
      }}
    />
  );
}

function RenameFolderDialog({ request, close }: { request: RequestOf<'rename-folder'> | null; close(): void }) {
  const repo = useNotesRepo();
  const folders = useFolders();
  const shown = useLastRequest(request);
  const folder = shown ? folders.find((f) => f.id === shown.folderId) : undefined;
  return (
    <NameDialog
      open={!!request} close={close} title="Rename folder" description="Only the name changes — who can see the folder stays as it is."
      label="Name" initial={folder?.label ?? ''} submitLabel="Rename"
      onSubmit={(name) => {
        if (!repo || !shown) return;
        repo.renameFolder(shown.folderId, name).catch((error: unknown) => reportFailure('rename the folder', error));
      }}
    />
  );
}

function MoveNoteDialog({ request, close }: { request: RequestOf<'move-note'> | null; close(): void }) {
  const notes = useNotes();
  const folders = useFolders();
  const move = useMoveNote();
  const shown = useLastRequest(request);
  const note = shown ? notes?.find((n) => n.id === shown.noteId) : undefined;
  const loose = !!note && !folders.some((f) => f.id === note.folderId);
  const choose = (folderId: string) => {
    close();
    if (note) void move(note, folderId);
  };
  return (
    <Dialog open={!!request} onOpenChange={(next) => !next && close()}>
      <DialogContent className="max-w-md">
        <DialogHeader>
          <DialogTitle>Move note</DialogTitle>
          <DialogDescription>{note?.title ? `"${note.title}" moves to…` : 'This note moves to…'}</DialogDescription>
        </DialogHeader>
        <div className="grid max-h-72 gap-1 overflow-y-auto">
          <MoveChoice label="No folder" current={loose} icon={FolderMinus} onChoose={() => choose('')} />
          {folders.map((f) => (
            <MoveChoice key={f.id} label={f.label} current={note?.folderId === f.id} icon={FolderIcon} onChoose={() => choose(f.id)} />
          ))}
        </div>
      </DialogContent>
    </Dialog>
  );
}

function MoveChoice({ label, current, icon: Icon, onChoose }: {
  label: string; current: boolean; icon: typeof FolderIcon; onChoose(): void;
}) {
  return (
    <button type="button" aria-pressed={current} onClick={onChoose}
      className={cn('flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm outline-none hover:bg-accent focus-visible:ring-2 focus-visible:ring-ring/50',
        current && 'bg-mq-accent-quiet text-mq-accent')}>
      <Icon className="size-4 shrink-0" aria-hidden="true" />
      <span className="flex-1 truncate">{label}</span>
      {current && <Check className="size-4 shrink-0" aria-hidden="true" />}
    </button>
  );
}

function DeleteNoteDialog({ request, close }: { request: RequestOf<'delete-note'> | null; close(): void }) {
  const repo = useNotesRepo();
  const notes = useNotes();
  const location = useNoteLocation();
  const navigate = useNavigate();
  const shown = useLastRequest(request);
  const note = shown ? notes?.find((n) => n.id === shown.noteId) : undefined;
  const title = note?.title ? `Delete "${note.title}"?` : 'Delete this note?';
  const description = `The note and its content are removed from this device${note?.role === 'owner' ? ' and from sync' : ''}. `
    + 'There is no trash — this is permanent.';
  const confirm = () => {
    if (!repo || !shown) return;
    const noteId = shown.noteId;
    const workspaceId = note?.workspaceId;
    repo.remove(noteId).catch((error: unknown) => reportFailure('delete the note', error));
    if (location?.noteId === noteId) navigate(workspaceId ? workspacePath(workspaceId) : '/notes');
  };
  return (
    <ConfirmDialog open={!!request} onOpenChange={(open) => !open && close()} title={title} description={description}
      confirmLabel="Delete note" destructive onConfirm={confirm} />
  );
}

function DeleteFolderDialog({ request, close }: { request: RequestOf<'delete-folder'> | null; close(): void }) {
  const repo = useNotesRepo();
  const notes = useNotes();
  const folders = useFolders();
  const activeId = useActiveWorkspaceId();
  const { forget } = useCollapsedFolders();
  const shown = useLastRequest(request);
  const folder = shown ? folders.find((f) => f.id === shown.folderId) : undefined;
  const n = shown ? (notes ?? []).filter((note) => note.folderId === shown.folderId).length : 0;
  const description = n > 0
    ? `${countOf(n, 'note')} in it ${n === 1 ? 'moves' : 'move'} to the top level. Nothing is deleted.`
    : 'The folder is empty, so nothing moves.';
  const confirm = () => {
    if (!repo || !shown || !activeId) return;
    forget(folderGroupId(shown.folderId));
    repo.removeFolder(shown.folderId).catch((error: unknown) => reportFailure('delete the folder', error));
  };
  return (
    <ConfirmDialog open={!!request} onOpenChange={(open) => !open && close()}
      title={folder?.label ? `Delete "${folder.label}"?` : 'Delete this folder?'} description={description}
      confirmLabel="Delete folder" destructive onConfirm={confirm} />
  );
}

function ExportNoteRequest({ request, close }: { request: RequestOf<'export-note'> | null; close(): void }) {
  const notes = useNotes();
  const shown = useLastRequest(request);
  const note = shown ? notes?.find((n) => n.id === shown.noteId) : undefined;
  return <ExportNoteDialog note={note} open={!!request} onOpenChange={(next) => !next && close()} />;
}
