// The workspace layout's view state: sidebar, drawer, palette and the one
// dialog request. Lives as long as the layout; nothing of it is persisted.
import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react';

export type DialogRequest =
  | { kind: 'new-folder' }
  | { kind: 'new-workspace' }
  | { kind: 'move-note'; noteId: string }
  | { kind: 'rename-note'; noteId: string }
  | { kind: 'delete-note'; noteId: string }
  | { kind: 'export-note'; noteId: string }
  | { kind: 'rename-folder'; folderId: string }
  | { kind: 'delete-folder'; folderId: string };

export interface WorkspaceState {
  sidebarOpen: boolean;
  toggleSidebar(): void;
  drawerOpen: boolean;
  setDrawerOpen(open: boolean): void;
  paletteOpen: boolean;
  setPaletteOpen(open: boolean | ((open: boolean) => boolean)): void;
  dialog: DialogRequest | null;
  setDialog(request: DialogRequest | null): void;
}

const WorkspaceContext = createContext<WorkspaceState | null>(null);

export function WorkspaceProvider({ children }: { children: ReactNode }) {
  const [sidebarOpen, setSidebarOpen] = useState(true);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [dialog, setDialog] = useState<DialogRequest | null>(null);
  const toggleSidebar = useCallback(() => setSidebarOpen((open) => !open), []);
  const value = useMemo<WorkspaceState>(() => ({
    sidebarOpen, toggleSidebar, drawerOpen, setDrawerOpen, paletteOpen, setPaletteOpen, dialog, setDialog,
  }), [sidebarOpen, toggleSidebar, drawerOpen, paletteOpen, dialog]);
  return <WorkspaceContext.Provider value={value}>{children}</WorkspaceContext.Provider>;
}

export function useWorkspace(): WorkspaceState {
  const value = useContext(WorkspaceContext);
  if (!value) throw new Error('useWorkspace must be used within a WorkspaceProvider');
  return value;
}
