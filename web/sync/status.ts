// Page-wide sync status and the open note's presence roster.
import type { PresencePeer } from './records';
import { WritableStore } from './store';

export type SyncStatus = 'offline' | 'syncing' | 'synced';

export const SYNC_STATUS_LABEL: Record<SyncStatus, string> = {
  offline: 'offline',
  syncing: 'syncing',
  synced: 'synced',
};

export const SYNC_STATUS_COLOR: Record<SyncStatus, string> = {
  offline: 'var(--warning)',
  syncing: 'var(--mq-accent)',
  synced: 'var(--success)',
};

export const syncStatus = new WritableStore<SyncStatus>('offline');
export const presenceRoster = new WritableStore<PresencePeer[]>([]);

/**
 * True once the device's storage failed: changes are then held only in memory
 * (and still sent while connected). Lasts for the page's life.
 */
export const storageTrouble = new WritableStore<boolean>(false);

let online = typeof navigator === 'undefined' ? true : navigator.onLine !== false;
let channelLive = false;
// Unsent changes by their holder (an open note, a workspace directory): each
// holder states its own count, so a holder that goes away takes its count along.
const pendingBy = new Map<object, number>();

function pendingWrites(): number {
  let sum = 0;
  for (const n of pendingBy.values()) sum += n;
  return sum;
}

function recompute(): void {
  syncStatus.set(!online || !channelLive ? 'offline' : pendingWrites() > 0 ? 'syncing' : 'synced');
}

export function reportChannel(live: boolean): void {
  channelLive = live;
  recompute();
}

/** `holder` now has `count` changes the service has not acknowledged (0 forgets it). */
export function reportPending(holder: object, count: number): void {
  if (count > 0) pendingBy.set(holder, count);
  else pendingBy.delete(holder);
  recompute();
}

export const hasPendingWrites = () => pendingWrites() > 0;

/** Notes whose document reached the service's size limit: their changes stay on this device. */
export const fullNotes = new WritableStore<ReadonlySet<string>>(new Set());

export function reportDocFull(noteId: string, full: boolean): void {
  const current = fullNotes.getSnapshot();
  if (current.has(noteId) === full) return;
  const next = new Set(current);
  if (full) next.add(noteId);
  else next.delete(noteId);
  fullNotes.set(next);
}

/** Changes the service refused in this page's life; each is kept aside on the device. */
export const setAsideCount = new WritableStore<number>(0);

export function reportSetAside(): void {
  setAsideCount.set(setAsideCount.getSnapshot() + 1);
}

/** Counts a storage failure: logged, and the lasting warning goes up. */
export function reportStorageFailure(area: string, error: unknown): void {
  console.error(`[sync] ${area}`, error);
  storageTrouble.set(true);
}

export function setPresenceRoster(list: PresencePeer[]): void {
  presenceRoster.set(list);
}

export function clearPresenceRoster(): void {
  if (presenceRoster.getSnapshot().length) presenceRoster.set([]);
}

if (typeof window !== 'undefined') {
  window.addEventListener('online', () => { online = true; recompute(); });
  window.addEventListener('offline', () => { online = false; recompute(); });
}

/** For tests: back to the initial state. */
export function resetSyncStatusForTests(): void {
  online = true;
  channelLive = false;
  pendingBy.clear();
  recompute();
  storageTrouble.set(false);
  fullNotes.set(new Set());
  setAsideCount.set(0);
  presenceRoster.set([]);
}
