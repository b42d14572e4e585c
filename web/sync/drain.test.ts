import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { NoteDrain } from './drain';
import { encodeSyncStep1 } from './protocol';
import { hasPendingWrites, resetSyncStatusForTests } from './status';
import { FakeSocket, MemoryQueueStore } from './testing';

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.made = [];
  resetSyncStatusForTests();
});
afterEach(() => vi.useRealTimers());

const update = (text: string) => {
  const doc = new Y.Doc();
  doc.getText('t').insert(0, text);
  return Y.encodeStateAsUpdate(doc);
};

describe('NoteDrain', () => {
  const start = async (store: MemoryQueueStore, over: { isOpen?: () => boolean; token?: string | null } = {}) => {
    const drain = new NoteDrain('n1', {
      uid: 'u1', baseUrl: 'http://svc', getToken: async () => (over.token === undefined ? 'tok' : over.token),
      isOpen: over.isOpen ?? (() => false), queueStore: () => store, createSocket: (url) => new FakeSocket(url),
    });
    await vi.advanceTimersByTimeAsync(0);
    return drain;
  };

  it('sends the rows a closed note left, counts them as unsent until acknowledged, and ends', async () => {
    const store = new MemoryQueueStore();
    await store.put({ seq: 4, blob: update('left'), sentOn: 0 });
    await store.put({ seq: 5, blob: update('behind'), sentOn: 0 });
    const drain = await start(store);
    expect(hasPendingWrites()).toBe(true);
    const socket = FakeSocket.made[0];
    expect(socket.url).toMatch(/^ws:\/\/svc\/v1\/note\/n1\/socket\?token=tok&clientId=\d+$/);
    socket.open();
    socket.receive(encodeSyncStep1(new Uint8Array([0])));
    expect(socket.updateSeqs().map((f) => f.seq)).toEqual([4, 5]);
    socket.receive('{"t":"ack","seq":4}');
    expect(hasPendingWrites()).toBe(true);
    socket.receive('{"t":"ack","seq":5}');
    await drain.done;
    expect(store.rows.size).toBe(0);
    expect(hasPendingWrites()).toBe(false);
    expect(socket.closedWith).toEqual({ code: 1000, reason: 'client' });
  });

  it('tries again after a lost connection, and gives way to the note opened here', async () => {
    const store = new MemoryQueueStore();
    await store.put({ seq: 1, blob: update('x'), sentOn: 0 });
    const drain = await start(store);
    FakeSocket.made[0].serverClose(1006);
    await vi.advanceTimersByTimeAsync(300);
    expect(FakeSocket.made).toHaveLength(2);
    drain.end();
    await drain.done;
    expect(store.rows.size).toBe(1);
    expect(hasPendingWrites()).toBe(false);

    const none = await start(store, { isOpen: () => true });
    await none.done;
    expect(FakeSocket.made).toHaveLength(2);
  });

  it('sends at once when the network returns, whatever the back-off grew to while it was away', async () => {
    const store = new MemoryQueueStore();
    await store.put({ seq: 1, blob: update('offline words'), sentOn: 0 });
    const drain = await start(store);
    // Offline: every attempt fails, the wait doubles up to tens of seconds.
    for (let i = 0; i < 8; i += 1) {
      FakeSocket.made.at(-1)!.serverClose(1006);
      await vi.advanceTimersByTimeAsync(2 ** i * 250);
    }
    FakeSocket.made.at(-1)!.serverClose(1006);
    await vi.advanceTimersByTimeAsync(0);
    const made = FakeSocket.made.length;
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeSocket.made).toHaveLength(made + 1);

    // A socket begun while the network was away is dropped for a fresh one.
    const stuck = FakeSocket.made.at(-1)!;
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(stuck.closedWith).not.toBeNull();
    expect(FakeSocket.made).toHaveLength(made + 2);
    const socket = FakeSocket.made.at(-1)!;
    socket.open();
    socket.receive(encodeSyncStep1(new Uint8Array([0])));
    socket.receive('{"t":"ack","seq":1}');
    await drain.done;
    expect(hasPendingWrites()).toBe(false);

    // An ended drain ignores the network.
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeSocket.made).toHaveLength(made + 2);
  });
});
