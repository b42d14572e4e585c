import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { IndexeddbPersistence } from 'y-indexeddb';
import { cacheLoaded, openNoteCache } from './session';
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
});
