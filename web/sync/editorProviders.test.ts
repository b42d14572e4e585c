import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { CacheProviderAdapter, DurableObjectProviderAdapter } from './editorProviders';
import type { DurableObjectProvider } from './provider';
import type { IndexeddbPersistence } from 'y-indexeddb';

function fakeProvider(synced: boolean) {
  const listeners = new Set<(s: boolean) => void>();
  const provider = {
    providerType: 'memoquay-do',
    synced,
    subscribeSynced: (l: (s: boolean) => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const set = (s: boolean) => {
    provider.synced = s;
    for (const l of listeners) l(s);
  };
  return { provider: provider as unknown as DurableObjectProvider, set, listeners };
}

describe('editor provider adapters', () => {
  it.each([true, false])('the network adapter follows its provider (synced at connect: %s) until disconnected', (initially) => {
    const { provider, set, listeners } = fakeProvider(initially);
    const onSyncChange = vi.fn();
    const onConnect = vi.fn();
    const adapter = new DurableObjectProviderAdapter({ options: { provider }, doc: new Y.Doc(), onSyncChange, onConnect });
    adapter.connect();
    expect(onConnect).toHaveBeenCalledOnce();
    expect(adapter.isSynced).toBe(initially);
    set(true);
    expect(adapter.isSynced).toBe(true);
    set(false);
    expect(adapter.isSynced).toBe(false);
    set(true);
    adapter.disconnect();
    expect(adapter.isConnected).toBe(false);
    expect(adapter.isSynced).toBe(false);
    expect(listeners.size).toBe(0);
    set(true);
    expect(adapter.isSynced).toBe(false);
  });

  it('the cache adapter is synced once the cache has loaded, not after a disconnect', async () => {
    let loaded!: () => void;
    const persistence = { whenSynced: new Promise<void>((r) => { loaded = r; }) } as unknown as IndexeddbPersistence;
    const adapter = new CacheProviderAdapter({ options: { persistence }, doc: new Y.Doc() });
    adapter.connect();
    expect(adapter.isSynced).toBe(false);
    loaded();
    await persistence.whenSynced;
    expect(adapter.isSynced).toBe(true);
    adapter.disconnect();
    expect(adapter.isSynced).toBe(false);
  });
});
