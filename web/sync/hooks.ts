// Readers of the shared records for the views.
import { useMemo } from 'react';
import { profileStore, type Who } from './profiles';
import {
  activeMemberCount, canWrite, pickActiveWorkspace, sortedMembers, type Folder, type Member, type NoteMeta,
  type PresencePeer, type Profile, type Workspace,
} from './records';
import { syncAccount, useNotesRepo, useWorkspacesRepo } from './repos';
import { fullNotes, presenceRoster, setAsideCount, storageTrouble, syncStatus, type SyncStatus } from './status';
import { WritableStore, useStore } from './store';

const EMPTY_NOTES = new WritableStore<NoteMeta[] | null>([]);
const EMPTY_FOLDERS = new WritableStore<Folder[]>([]);
const EMPTY_WORKSPACES = new WritableStore<Workspace[] | null>([]);
const NO_ACTIVE = new WritableStore<string | null>(null);

export function useNotes(): NoteMeta[] | null {
  const repo = useNotesRepo();
  return useStore(repo?.notes ?? EMPTY_NOTES);
}

/** null while loading; undefined when loaded and absent. */
export function useNote(id: string): NoteMeta | null | undefined {
  const notes = useNotes();
  return useMemo(() => (notes === null ? null : notes.find((n) => n.id === id)), [notes, id]);
}

export function useFolders(): Folder[] {
  const repo = useNotesRepo();
  return useStore(repo?.folders ?? EMPTY_FOLDERS);
}

export function useFolder(id: string): Folder | undefined {
  const folders = useFolders();
  return id ? folders.find((f) => f.id === id) : undefined;
}

export function useWorkspaces(): Workspace[] | null {
  const repo = useWorkspacesRepo();
  return useStore(repo?.workspaces ?? EMPTY_WORKSPACES);
}

export function useActiveWorkspaceId(): string | null {
  const repo = useWorkspacesRepo();
  return useStore(repo?.activeId ?? NO_ACTIVE);
}

export function useActiveWorkspace(): Workspace | null {
  const list = useWorkspaces();
  const activeId = useActiveWorkspaceId();
  return useMemo(() => pickActiveWorkspace(list, activeId), [list, activeId]);
}

export const useCanWriteActiveWorkspace = () => canWrite(useActiveWorkspace());

export function useWorkspaceMembers(ws: Workspace | null | undefined): Member[] {
  return useMemo(() => sortedMembers(ws), [ws]);
}

export const useActiveMemberCount = (ws: Workspace | null | undefined) => activeMemberCount(ws);

/** The signed-in user's uid, or ''. Content documents exist only under a non-empty scope. */
export function useDocScope(): string {
  return useStore(syncAccount)?.uid ?? '';
}

export const useSyncStatus = (): SyncStatus => useStore(syncStatus);
export const usePresenceRoster = (): PresencePeer[] => useStore(presenceRoster);
/** True once the device's storage failed in this page: changes are held only in memory. */
export const useStorageTrouble = (): boolean => useStore(storageTrouble);
/** Whether the note reached the service's size limit (its changes stay on this device). */
export const useNoteFull = (noteId: string): boolean => useStore(fullNotes).has(noteId);
/** How many changes the service refused in this page's life (each kept aside on the device). */
export const useSetAsideCount = (): number => useStore(setAsideCount);

export function useProfile(who: Who): Profile | null {
  const key = typeof who === 'string' ? who : `${who.uid ?? ''}|${who.email ?? ''}`;
  // Keyed by the person, not by the object's identity, which changes every render.
  const store = useMemo(() => profileStore(who), [key]);
  return useStore(store);
}
