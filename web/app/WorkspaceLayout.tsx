import { Suspense, useEffect } from 'react';
import { Outlet, useLocation } from 'react-router';
import { AuthGate } from '../frame/auth/AuthGate';
import { WorkspaceVibeBinder } from '../frame/theme/WorkspaceVibeBinder';
import { Skeleton } from '../ui/skeleton';
import { AppShell } from '../workspace/AppShell';
import { WorkspaceProvider } from '../workspace/WorkspaceProvider';
import { preloadNoteCodeWhenIdle } from './preload';

function PageLoading() {
  return (
    <div className="flex flex-col gap-3 p-8" aria-busy="true">
      <Skeleton className="h-6 w-1/3" />
      <Skeleton className="h-4 w-2/3" />
      <Skeleton className="h-4 w-1/2" />
    </div>
  );
}

/** The signed-in pages, inside the workspace view state and the app shell. */
export function WorkspaceLayout() {
  return (
    <AuthGate>
      <WorkspaceVibeBinder />
      <WorkspaceProvider>
        <AppShell>
          <NoteCodePreload />
          <Suspense fallback={<PageLoading />}>
            <Outlet />
          </Suspense>
        </AppShell>
      </WorkspaceProvider>
    </AuthGate>
  );
}

/**
 * Once the signed-in shell has shown, the code of a new note loads in the
 * background; not while a note is shown, which loads its own editor: on a
 * drawing the text editor's megabytes of code would compete with the board's
 * open and stay in memory beside it. Leaving the note page loads it then.
 */
function NoteCodePreload() {
  const onNotePage = /\/w\/n\/?$/.test(useLocation().pathname);
  useEffect(() => (onNotePage ? undefined : preloadNoteCodeWhenIdle()), [onNotePage]);
  return null;
}
