// The frame of every workspace page: the sidebar (a drawer on narrow windows),
// the page column, the palette and the dialogs; the global keys; and the
// workspace named in the address made the active one.
import { useEffect, useRef, type ReactNode } from 'react';
import { dragWindow } from '../frame/desktop/bridge';
import { useHostWindowButtons, useWindowButtons, WindowButtons } from '../frame/desktop/WindowButtons';
import { useUrlWorkspaceId } from '../frame/location';
import { useWorkspaces } from '../sync/hooks';
import { useWorkspacesRepo } from '../sync/repos';
import { cn } from '../ui/cn';
import { Sheet, SheetContent, SheetTitle } from '../ui/sheet';
import { DialogHost } from './dialogs/DialogHost';
import { useGlobalKeys } from './globalKeys';
import { Palette, SearchIndexWarmup } from './Palette';
import { useIsWide } from './platform';
import { SidebarContent } from './Sidebar';
import { SyncNotices } from './SyncNotices';
import { useWorkspace } from './WorkspaceProvider';

export function AppShell({ children }: { children: ReactNode }) {
  const { sidebarOpen, drawerOpen, setDrawerOpen } = useWorkspace();
  const wide = useIsWide();
  useGlobalKeys();
  useAddressWorkspace();
  useHostWindowButtons();
  const leftWindowButtons = useWindowButtons().left.length > 0;
  useEffect(() => {
    if (wide) setDrawerOpen(false);
  }, [wide, setDrawerOpen]);

  return (
    <div className="flex h-dvh w-full overflow-hidden">
      <aside
        aria-label="Sidebar"
        inert={!sidebarOpen}
        onMouseDown={dragWindow}
        className={cn(
          'hidden w-[272px] shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-foreground md:flex',
          'transition-[margin] duration-200 ease-out motion-reduce:transition-none',
          !sidebarOpen && '-ml-[272px]',
        )}
      >
        {/* In the desktop app, the window's buttons on the left head the sidebar; its content starts below them. */}
        {leftWindowButtons && (
          <div className="flex h-7 shrink-0 items-center px-3">
            <WindowButtons side="left" />
          </div>
        )}
        <SidebarContent />
      </aside>
      {!wide && (
        <Sheet open={drawerOpen} onOpenChange={setDrawerOpen}>
          <SheetContent side="left" aria-describedby={undefined} className="w-[280px] gap-0 bg-sidebar p-0 text-sidebar-foreground sm:max-w-[280px]">
            <SheetTitle className="sr-only">Notes</SheetTitle>
            <SidebarContent inDrawer />
          </SheetContent>
        </Sheet>
      )}
      <main className="flex min-w-0 flex-1 flex-col">
        <SyncNotices />
        {children}
      </main>
      <Palette />
      <SearchIndexWarmup />
      <DialogHost />
    </div>
  );
}

/**
 * Makes the address's workspace the active one. An id the user has no
 * workspace for is left alone (after one reload of the list, in case the user
 * joined it elsewhere), so a note link with a wrong workspace still finds its
 * note in the active one and corrects itself.
 */
function useAddressWorkspace(): void {
  const urlWorkspaceId = useUrlWorkspaceId();
  const repo = useWorkspacesRepo();
  const workspaces = useWorkspaces();
  const refreshedFor = useRef<string | null>(null);
  useEffect(() => {
    if (!urlWorkspaceId || !repo) return;
    if (workspaces === null || workspaces.some((w) => w.id === urlWorkspaceId)) {
      // Before the list has loaded, its first load sets an unknown id aside.
      repo.setActive(urlWorkspaceId);
    } else if (refreshedFor.current !== urlWorkspaceId) {
      refreshedFor.current = urlWorkspaceId;
      void repo.refresh();
    }
  }, [urlWorkspaceId, repo, workspaces]);
}
