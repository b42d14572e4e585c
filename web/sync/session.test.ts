import { afterEach, describe, expect, it, vi } from 'vitest';
import type { IndexeddbPersistence } from 'y-indexeddb';
import { cacheLoaded } from './session';
import { resetSyncStatusForTests, storageTrouble } from './status';

afterEach(() => resetSyncStatusForTests());

const persistence = (db: Promise<unknown>, synced: Promise<unknown> = new Promise(() => {})) =>
  ({ _db: db, whenSynced: synced }) as unknown as IndexeddbPersistence;

describe('cacheLoaded', () => {
  it('goes on without the cache when its database will not open, with the storage warning up', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await cacheLoaded(persistence(Promise.reject(new Error('open refused'))));
    expect(storageTrouble.getSnapshot()).toBe(true);
  });

  it('raises the warning when a write of the cache fails later', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const db = new EventTarget();
    await cacheLoaded(persistence(Promise.resolve(db), Promise.resolve()));
    expect(storageTrouble.getSnapshot()).toBe(false);
    db.dispatchEvent(new Event('abort'));
    expect(storageTrouble.getSnapshot()).toBe(true);
  });
});
