import 'fake-indexeddb/auto';
import { describe, expect, it, vi } from 'vitest';
import { IdbQueueStore, PendingQueue, queueDbName } from './outbox';
import { MemoryQueueStore } from './testing';

const bytes = (n: number) => new Uint8Array([n]);

describe('PendingQueue', () => {
  it('reloads unacknowledged rows after a crash and continues the numbering', async () => {
    const store = new MemoryQueueStore();
    for (const seq of [4, 5, 7]) await store.put({ seq, blob: bytes(seq), sentOn: 9 });
    const queue = new PendingQueue(store, vi.fn());
    await queue.load();
    expect(queue.all().map((r) => [r.seq, r.sentOn])).toEqual([[4, 0], [5, 0], [7, 0]]);
    expect(queue.append(bytes(8)).seq).toBe(8);
  });

  it('acknowledges only rows sent on the acknowledging connection', async () => {
    const store = new MemoryQueueStore();
    const queue = new PendingQueue(store, vi.fn());
    await queue.load();
    for (let i = 0; i < 7; i++) await queue.appendAndPersist(bytes(i));
    queue.markAllSent(2);
    queue.markSent(4, 1);
    queue.markSent(7, 0);
    queue.ack(5, 2);
    expect(queue.all().map((r) => r.seq)).toEqual([4, 6, 7]);
    await Promise.resolve();
    expect([...store.rows.keys()].sort()).toEqual([4, 6, 7]);
  });

  it('reports store failures and keeps the rows in memory', async () => {
    const store = new MemoryQueueStore();
    store.failWrites = true;
    const onError = vi.fn();
    const queue = new PendingQueue(store, onError);
    await queue.load();
    await queue.appendAndPersist(bytes(1));
    expect(onError).toHaveBeenCalledOnce();
    expect(queue.size).toBe(1);
  });
});

describe('IdbQueueStore', () => {
  it('stores, lists in order, removes and clears rows', async () => {
    const store = new IdbQueueStore(queueDbName('u1', 'n1'));
    expect(store.name).toBe('memoquay-outbox:u1:n1');
    for (const seq of [3, 1, 2]) await store.put({ seq, blob: bytes(seq), sentOn: 5 });
    const rows = await store.load();
    expect(rows.map((r) => [r.seq, r.sentOn, r.blob[0]])).toEqual([[1, 0, 1], [2, 0, 2], [3, 0, 3]]);
    await store.remove([1, 3]);
    expect((await store.load()).map((r) => r.seq)).toEqual([2]);
    await store.clear();
    expect(await store.load()).toEqual([]);
    store.close();
  });
});
