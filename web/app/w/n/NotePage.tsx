import { Suspense, useEffect, useState } from 'react';
import { Link, useNavigate, useSearchParams } from 'react-router';
import { notePath, workspacePath } from '../../../frame/paths';
import { useActiveWorkspaceId, useNote, useWorkspaces } from '../../../sync/hooks';
import type { NoteMeta } from '../../../sync/records';
import { useNotesRepo } from '../../../sync/repos';
import { Button } from '../../../ui/button';
import { reportFailure } from '../../../workspace/failures';
import { editedLabel } from '../../../workspace/labels';
import { noteEditorFor } from '../../../workspace/noteEditors';
import { UNTITLED } from '../../../workspace/noteOrder';
import { EditorPlaceholder, useDelayed } from '../../../workspace/pageParts';
import { useIsWide } from '../../../workspace/platform';
import { useTitleSave } from '../../../workspace/titleSave';
import { NoteFullNotice } from '../../../workspace/SyncNotices';
import { Topbar } from '../../../workspace/Topbar';
import { useNow } from '../../../workspace/useNow';
import { QueryBoundary } from '../../QueryBoundary';

export default function NotePage() {
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-page="note">
      <QueryBoundary>
        <NoteRoute />
      </QueryBoundary>
    </div>
  );
}

function NoteRoute() {
  const [params] = useSearchParams();
  const w = params.get('w');
  const n = params.get('n');
  const navigate = useNavigate();
  const found = useNote(n ?? '');
  const activeId = useActiveWorkspaceId();
  const workspaces = useWorkspaces();
  // Until the shell has made the address's workspace active, a miss in another
  // workspace's list says nothing; an address naming none of the user's
  // workspaces is judged by the active one's list (and corrected from it).
  const settled = activeId === w || (workspaces !== null && !workspaces.some((ws) => ws.id === w));
  const record = found === undefined && !settled ? null : found;
  const misplaced = !!(w && n && record && record.workspaceId !== w);

  useEffect(() => {
    if (!w || !n) navigate(w ? workspacePath(w) : '/notes', { replace: true });
    else if (record && record.workspaceId !== w) navigate(notePath(record.workspaceId, n), { replace: true });
  }, [w, n, record, navigate]);

  if (!w || !n || misplaced) return null;
  // A new pair gets a fresh view: no typed title or editor carries over.
  return <NoteView key={`${w}\n${n}`} noteId={n} record={record} />;
}

function NoteView({ noteId, record }: { noteId: string; record: NoteMeta | null | undefined }) {
  const showLoading = useDelayed();
  const [typed, setTyped] = useSaveTitle(noteId);
  useDocumentTitle(record?.title);

  if (record === null) {
    return <Topbar title="" editableTitle={false} loading={showLoading} />;
  }
  if (record === undefined) {
    return (
      <>
        <Topbar title="Not found" editableTitle={false} />
        <div className="flex flex-1 flex-col items-center justify-center gap-4 p-8 text-center">
          <p className="text-sm text-muted-foreground">This note doesn't exist — or you don't have access to it.</p>
          <Button variant="outline" size="sm" asChild>
            <Link to="/notes">Back to notes</Link>
          </Button>
        </div>
      </>
    );
  }
  return <FoundNote record={record} typed={typed} onType={setTyped} />;
}

function FoundNote({ record, typed, onType }: { record: NoteMeta; typed: string | null; onType(title: string): void }) {
  const now = useNow();
  const wide = useIsWide();
  const [toolbarSlot, setToolbarSlot] = useState<HTMLDivElement | null>(null);
  const viewer = record.role === 'viewer';
  const byline = [editedLabel(record.updatedAt, now), viewer ? 'read only' : null].filter(Boolean).join(' · ');
  const drawingTools = record.type === 'draw' && !viewer && wide;
  const Editor = noteEditorFor(record.type ?? 'text');
  const placeholder = <EditorPlaceholder type={record.type ?? 'text'} />;
  return (
    <>
      <Topbar
        title={typed ?? record.title}
        onTitleChange={onType}
        editableTitle={!viewer}
        noteId={record.id}
        byline={byline}
        center={drawingTools ? <div ref={setToolbarSlot} data-toolbar-slot="" className="flex items-center" /> : undefined}
      />
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto">
        <NoteFullNotice noteId={record.id} />
        {Editor ? (
          <Suspense fallback={placeholder}>
            <Editor noteId={record.id} note={record} toolbarSlot={record.type === 'draw' ? toolbarSlot : undefined} />
          </Suspense>
        ) : placeholder}
      </div>
    </>
  );
}

/** The typed title; its rename goes to the notes repository of the moment. */
function useSaveTitle(noteId: string): [string | null, (title: string) => void] {
  const repo = useNotesRepo();
  return useTitleSave((title) => {
    if (!repo) return;
    repo.rename(noteId, title).catch((error: unknown) => reportFailure('rename the note', error));
  });
}

/** The window title follows the record's title, a turn of the event loop later. */
function useDocumentTitle(title: string | undefined): void {
  useEffect(() => {
    if (title === undefined) return undefined;
    const timer = setTimeout(() => {
      document.title = `${title || UNTITLED} — scribbix`;
    }, 0);
    return () => clearTimeout(timer);
  }, [title]);
}
