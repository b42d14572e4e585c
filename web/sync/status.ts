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

let online = typeof navigator === 'undefined' ? true : navigator.onLine !== false;
let channelLive = false;
let pendingWrites = 0;

function recompute(): void {
  syncStatus.set(!online || !channelLive ? 'offline' : pendingWrites > 0 ? 'syncing' : 'synced');
}

export function reportChannel(live: boolean): void {
  channelLive = live;
  recompute();
}

/** Adds `delta` to the count of writes the service has not acknowledged. */
export function reportPending(delta: number): void {
  pendingWrites = Math.max(0, pendingWrites + delta);
  recompute();
}

export const hasPendingWrites = () => pendingWrites > 0;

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
  pendingWrites = 0;
  recompute();
  presenceRoster.set([]);
}
