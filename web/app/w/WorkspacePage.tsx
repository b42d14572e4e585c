import { useEffect } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { notePath } from '../../frame/paths';
import { useActiveWorkspace, useActiveWorkspaceId, useNotes, useWorkspaces } from '../../sync/hooks';
import { Button } from '../../ui/button';
import { useCreateNote } from '../../workspace/noteActions';
import { Topbar } from '../../workspace/Topbar';
import { QueryBoundary } from '../QueryBoundary';

export default function WorkspacePage() {
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-page="workspace">
      <Topbar title="Notes" editableTitle={false} />
      <QueryBoundary>
        <WorkspaceBody />
      </QueryBoundary>
    </div>
  );
}

/** Opens the workspace's first note, or shows the empty buffer. */
function WorkspaceBody() {
  const [params] = useSearchParams();
  const w = params.get('w');
  const navigate = useNavigate();
  const activeId = useActiveWorkspaceId();
  const workspace = useActiveWorkspace();
  const notes = useNotes();
  const workspaces = useWorkspaces();
  const createNote = useCreateNote();
  // An address naming none of the user's workspaces (an old link, a workspace
  // left or deleted) goes to the active one rather than a blank page.
  const unknown = !!w && workspaces !== null && !workspaces.some((ws) => ws.id === w);
  // The list belongs to the address's workspace only once the shell has made it active.
  const list = w && activeId === w ? notes : null;
  const first = list?.[0];

  useEffect(() => {
    if (!w || unknown) navigate('/notes', { replace: true });
    else if (first) navigate(notePath(w, first.id), { replace: true });
  }, [w, unknown, first, navigate]);

  if (!list || list.length > 0) return null;
  const canWrite = workspace?.role === 'owner' || workspace?.role === 'editor';
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center">
      <p className="text-sm text-muted-foreground">
        {canWrite ? 'Nothing here yet. The buffer is empty.' : 'Nothing shared with you here yet.'}
      </p>
      {canWrite && <Button size="sm" onClick={() => void createNote(null, 'text')}>New note</Button>}
    </div>
  );
}
