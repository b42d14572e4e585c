// The editor's view of the note session's cache and network provider.
import { describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { CacheProviderAdapter, DurableObjectProviderAdapter, editorProvidersFor } from './editorProviders';
import type { DurableObjectProvider } from './provider';
import type { IndexeddbPersistence } from 'y-indexeddb';

const tick = () => new Promise((r) => setTimeout(r, 0));

function fakeProvider(synced: boolean) {
  const listeners = new Set<(s: boolean) => void>();
  return {
    providerType: 'memoquay-do',
    synced,
    destroy: vi.fn(),
    subscribeSynced: (l: (s: boolean) => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    hear: (s: boolean) => listeners.forEach((l) => l(s)),
    listeners,
  };
}

describe('the cache adapter', () => {
  it('connects at once and reports synced when the cache has loaded; never destroys the cache', async () => {
    let loaded!: () => void;
    const persistence = { whenSynced: new Promise<void>((r) => { loaded = r; }), destroy: vi.fn() } as unknown as IndexeddbPersistence;
    const onConnect = vi.fn();
    const onSyncChange = vi.fn();
    const adapter = new CacheProviderAdapter({ options: { persistence }, doc: new Y.Doc(), onConnect, onSyncChange });
    expect(adapter.isLocalPersistence).toBe(true);
    adapter.connect();
    expect(onConnect).toHaveBeenCalledOnce();
    await tick();
    expect(onSyncChange).not.toHaveBeenCalled();
    loaded();
    await tick();
    expect(onSyncChange).toHaveBeenLastCalledWith(true);
    adapter.destroy();
    expect(adapter.isConnected).toBe(false);
    expect(persistence.destroy).not.toHaveBeenCalled();
  });
});

describe('the network adapter', () => {
  it('is synced at once when the provider already is, and still sees the socket drop', () => {
    const provider = fakeProvider(true);
    const onSyncChange = vi.fn();
    const adapter = new DurableObjectProviderAdapter({ options: { provider: provider as unknown as DurableObjectProvider }, onSyncChange });
    adapter.connect();
    expect(adapter.isSynced).toBe(true);
    expect(onSyncChange).toHaveBeenCalledWith(true);
    provider.hear(false);
    expect(adapter.isSynced).toBe(false);
  });

  it('follows the provider\'s synced notices until disconnected, and never destroys it', () => {
    const provider = fakeProvider(false);
    const onSyncChange = vi.fn();
    const adapter = new DurableObjectProviderAdapter({ options: { provider: provider as unknown as DurableObjectProvider }, onSyncChange });
    adapter.connect();
    expect(adapter.isSynced).toBe(false);
    provider.hear(true);
    expect(adapter.isSynced).toBe(true);
    adapter.destroy();
    expect(provider.listeners.size).toBe(0);
    expect(provider.destroy).not.toHaveBeenCalled();
  });

  it('the editor gets the cache always and the network provider under its type', () => {
    const persistence = { whenSynced: Promise.resolve() } as unknown as IndexeddbPersistence;
    const provider = fakeProvider(false) as unknown as DurableObjectProvider;
    expect(editorProvidersFor({ persistence }).map((p) => p.type)).toEqual(['memoquay-idb']);
    expect(editorProvidersFor({ persistence, contentProvider: provider }).map((p) => p.type)).toEqual(['memoquay-idb', 'memoquay-do']);
  });
});
