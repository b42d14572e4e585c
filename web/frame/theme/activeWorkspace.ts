// How the theme learns which workspace is active. The sync client owns the
// workspaces; it hands in a source once, and until then no workspace is active.
import { useSyncExternalStore } from 'react';

export interface ActiveWorkspaceLook {
  id: string;
  /** The workspace's stored vibe, or null for none. */
  vibe: unknown;
}

export interface ActiveWorkspaceSource {
  subscribe(listener: () => void): () => void;
  /** The same value until something changes, as `useSyncExternalStore` requires. */
  getSnapshot(): ActiveWorkspaceLook | null;
}

const NONE: ActiveWorkspaceSource = { subscribe: () => () => {}, getSnapshot: () => null };

let source: ActiveWorkspaceSource = NONE;
const swapListeners = new Set<() => void>();

export function setActiveWorkspaceSource(next: ActiveWorkspaceSource | null): void {
  source = next ?? NONE;
  for (const listener of [...swapListeners]) listener();
}

function subscribe(listener: () => void): () => void {
  let current = source;
  let unsubscribe = current.subscribe(listener);
  const onSwap = () => {
    unsubscribe();
    current = source;
    unsubscribe = current.subscribe(listener);
    listener();
  };
  swapListeners.add(onSwap);
  return () => {
    swapListeners.delete(onSwap);
    unsubscribe();
  };
}

const getSnapshot = () => source.getSnapshot();

export function useActiveWorkspaceLook(): ActiveWorkspaceLook | null {
  return useSyncExternalStore(subscribe, getSnapshot, () => null);
}
