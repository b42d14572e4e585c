import { Suspense } from 'react';
import { Outlet } from 'react-router';
import { AuthGate } from '../frame/auth/AuthGate';
import { WorkspaceVibeBinder } from '../frame/theme/WorkspaceVibeBinder';
import { Skeleton } from '../ui/skeleton';
import { AppShell } from '../workspace/AppShell';
import { WorkspaceProvider } from '../workspace/WorkspaceProvider';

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
          <Suspense fallback={<PageLoading />}>
            <Outlet />
          </Suspense>
        </AppShell>
      </WorkspaceProvider>
    </AuthGate>
  );
}
