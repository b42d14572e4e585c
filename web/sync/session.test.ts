import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { IndexeddbPersistence } from 'y-indexeddb';
import { CACHE_WRITE_MS, cacheLoaded, openNoteCache } from './session';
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

describe('openNoteCache', () => {
  const text = (doc: Y.Doc) => doc.getText('t').toString();
  const opened = async (name: string) => {
    const doc = new Y.Doc();
    const cache = openNoteCache(name, doc);
    await cache.whenSynced;
    return { doc, cache };
  };

  it('stores what is typed after the cache has loaded', async () => {
    const first = await opened('quiet-load');
    first.doc.getText('t').insert(0, 'kept');
    await first.cache.destroy();

    const doc = new Y.Doc();
    const cache = openNoteCache('quiet-load', doc);
    await cache.whenSynced;
    expect(text(doc)).toBe('kept');
    doc.getText('t').insert(4, ' and more');
    await new Promise((r) => setTimeout(r, 20));
    await cache.destroy();

    const again = await opened('quiet-load');
    expect(text(again.doc)).toBe('kept and more');
    await again.cache.destroy();
  });

  // Records in the cache's store of changes, read through a connection of its own.
  const written = (name: string) => new Promise<number>((resolve, reject) => {
    const open = indexedDB.open(name);
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      const count = db.transaction('updates', 'readonly').objectStore('updates').count();
      count.onsuccess = () => {
        db.close();
        resolve(count.result);
      };
    };
  });

  it('writes a burst of changes as one record, in time, and loads it back whole', async () => {
    const { doc, cache } = await opened('burst');
    const before = await written('burst');
    // Only the write delay runs on a clock of the test's own; the database keeps its real one.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      for (const ch of 'typed fast') doc.getText('t').insert(doc.getText('t').length, ch);
      vi.advanceTimersByTime(CACHE_WRITE_MS - 1);
      expect(await written('burst')).toBe(before);
      vi.advanceTimersByTime(1);
      expect(await written('burst')).toBe(before + 1);
      // Typing that goes on is written while it goes on, not only once it stops.
      for (let i = 0; i < 4; i++) {
        doc.getText('t').insert(doc.getText('t').length, '!');
        vi.advanceTimersByTime(CACHE_WRITE_MS / 2);
      }
      expect(await written('burst')).toBe(before + 3);
    } finally {
      vi.useRealTimers();
    }

    const other = await opened('burst');
    expect(text(other.doc)).toBe('typed fast!!!!');
    await other.cache.destroy();
    await cache.destroy();
  });

  it('writes what is pending at once when the page is hidden', async () => {
    const { doc, cache } = await opened('hidden');
    doc.getText('t').insert(0, 'before leaving');
    const state = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    state.mockRestore();
    // Read by another tab's cache while this one stays open and its timer has not run.
    const other = await opened('hidden');
    expect(text(other.doc)).toBe('before leaving');
    await other.cache.destroy();
    await cache.destroy();
  });
});
