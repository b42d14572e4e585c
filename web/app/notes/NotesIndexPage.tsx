import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { workspacePath } from '../../frame/paths';
import { useActiveWorkspaceId } from '../../sync/hooks';
import { Topbar } from '../../workspace/Topbar';

/** Waits for the active workspace and goes to its page, leaving no history entry. */
export default function NotesIndexPage() {
  const activeId = useActiveWorkspaceId();
  const navigate = useNavigate();
  useEffect(() => {
    if (activeId) navigate(workspacePath(activeId), { replace: true });
  }, [activeId, navigate]);
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-page="notes">
      <Topbar title="Notes" editableTitle={false} />
    </div>
  );
}
