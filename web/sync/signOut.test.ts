import 'fake-indexeddb/auto';
import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readPersisted, usePersistedState } from './persisted';
import { DeviceStore } from './deviceStore';
import { IdbQueueStore, queueDbName } from './outbox';
import { cleanSignOut, setSignOutHooks, SIGN_OUT_QUESTION } from './signOut';
import { reportPending, resetSyncStatusForTests } from './status';

async function makeDb(name: string) {
  await new Promise<void>((resolve) => {
    const req = indexedDB.open(name, 1);
    req.onsuccess = () => {
      req.result.close();
      resolve();
    };
  });
}
const dbNames = async () => (await indexedDB.databases()).map((d) => d.name).sort();

describe('cleanSignOut', () => {
  const reload = vi.fn();
  const signOutOfFirebase = vi.fn(async () => {});

  beforeEach(async () => {
    vi.useRealTimers();
    resetSyncStatusForTests();
    reload.mockClear();
    signOutOfFirebase.mockClear();
    for (const name of await dbNames()) indexedDB.deleteDatabase(name!);
    for (const name of ['memoquay:me:n1', 'memoquay-outbox:me:n1', 'memoquay:other:n1', 'memoquay-media']) await makeDb(name);
    localStorage.setItem('memoquay-signed-in', 'true');
  });

  it('removes this user\'s documents and outboxes, keeps the rest, and starts over', async () => {
    setSignOutHooks({ reload, signOutOfFirebase, confirm: vi.fn(() => false) });
    expect(await cleanSignOut('me')).toBe(true);
    expect(await dbNames()).toEqual(['memoquay-media', 'memoquay:other:n1']);
    expect(localStorage.getItem('memoquay-signed-in')).toBeNull();
    expect(signOutOfFirebase).toHaveBeenCalledOnce();
    expect(reload).toHaveBeenCalledOnce();
  });

  it('asks when writes are pending and, declined, leaves everything', async () => {
    const confirm = vi.fn(() => false);
    setSignOutHooks({ reload, signOutOfFirebase, confirm });
    reportPending({}, 1);
    expect(await cleanSignOut('me')).toBe(false);
    expect(confirm).toHaveBeenCalledWith(SIGN_OUT_QUESTION);
    expect(await dbNames()).toContain('memoquay:me:n1');
    expect(localStorage.getItem('memoquay-signed-in')).toBe('true');
    expect(signOutOfFirebase).not.toHaveBeenCalled();
  });

  it.each([
    ['an outbox row of a note not open in this page', async () => {
      await new IdbQueueStore(queueDbName('me', 'n2')).put({ seq: 3, blob: new Uint8Array([1]), sentOn: 0 });
    }],
    ['a directory operation not yet answered', async () => {
      const store = new DeviceStore('me', (e) => { throw e; });
      await store.putOp({ opId: 'o1', wsId: 'w1', op: { kind: 'note.purge', noteId: 'n1' }, at: 1, order: 1 });
      store.close();
    }],
    ['a change the service refused', async () => {
      const store = new DeviceStore('me', (e) => { throw e; });
      await store.setAside({ noteId: 'n1', seq: 1, blob: new Uint8Array([1]), code: 'bad_update', at: 1 });
      store.close();
    }],
  ])('counts %s on the device and asks', async (_what, leave) => {
    await leave();
    const confirm = vi.fn(() => false);
    setSignOutHooks({ reload, signOutOfFirebase, confirm });
    expect(await cleanSignOut('me')).toBe(false);
    expect(confirm).toHaveBeenCalledWith(SIGN_OUT_QUESTION);
    setSignOutHooks({ confirm: vi.fn(() => true) });
    expect(await cleanSignOut('me')).toBe(true);
    expect((await dbNames()).filter((n) => n?.includes(':me'))).toEqual([]);
  });
});

describe('usePersistedState', () => {
  it('reads unparsable text as the default, shares writes between readers, and follows other tabs', async () => {
    localStorage.setItem('memoquay-test', '{broken');
    const seen: Array<[string, number]> = [];
    let set!: (n: number | ((p: number) => number)) => void;
    function Reader({ name }: { name: string }) {
      const [value, setValue] = usePersistedState('memoquay-test', 1);
      if (name === 'a') set = setValue;
      seen.push([name, value]);
      return null;
    }
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render([createElement(Reader, { name: 'a', key: 'a' }), createElement(Reader, { name: 'b', key: 'b' })]));
    expect(seen.slice(-2)).toEqual([['a', 1], ['b', 1]]);
    await act(async () => set((n) => n + 1));
    expect(localStorage.getItem('memoquay-test')).toBe('2');
    expect(seen.slice(-2)).toEqual([['a', 2], ['b', 2]]);
    await act(async () => {
      localStorage.setItem('memoquay-test', '7');
      window.dispatchEvent(new StorageEvent('storage', { key: 'memoquay-test' }));
    });
    expect(seen.slice(-1)[0][1]).toBe(7);
    expect(readPersisted('memoquay-test')).toBe(7);
    await act(async () => root.unmount());
  });
});
