import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceStore } from './deviceStore';
import { BUSY_RETRY_MS, OP_WINDOW, WorkspaceDirectory, applyDelta, whenNoteCreated, type DirectoryState } from './directory';
import type { DirectoryNote } from './records';
import { hasPendingWrites, resetSyncStatusForTests } from './status';
import { FakeSocket } from './testing';

const note = (id: string, updatedAt: number, over: Partial<DirectoryNote> = {}): DirectoryNote => ({
  id, folderId: null, title: id, kind: 'note', ord: 0, status: 'active', preview: '', hasContent: false,
  createdBy: 'u', createdAt: 0, updatedAt, ...over,
});

describe('applyDelta', () => {
  const start: DirectoryState = {
    notes: [note('a', 3), note('b', 2)],
    folders: [{ id: 'f2', parentId: null, name: 'two', ord: 2 }],
    loaded: false,
  };

  it('inserts, replaces and orders by recency and folder order', () => {
    const next = applyDelta(start, {
      notes: [note('c', 9), note('b', 1, { title: 'B' })],
      folders: [{ id: 'f1', parentId: null, name: 'one', ord: 1 }],
    });
    expect(next.notes.map((n) => n.id)).toEqual(['c', 'a', 'b']);
    expect(next.notes[2].title).toBe('B');
    expect(next.folders.map((f) => f.id)).toEqual(['f1', 'f2']);
    expect(next.loaded).toBe(true);
  });

  it('applies removals after insertions, and tolerates absent fields', () => {
    const next = applyDelta(start, { notes: [note('a', 5)], removedNotes: ['a'], removedFolders: ['f2'] });
    expect(next.notes.map((n) => n.id)).toEqual(['b']);
    expect(next.folders).toEqual([]);
    expect(applyDelta(start, {}).notes).toHaveLength(2);
  });
});

describe('WorkspaceDirectory', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
  });
  afterEach(() => vi.useRealTimers());

  const make = () => new WorkspaceDirectory('https://svc', 'w1', async () => 'tok', (url) => new FakeSocket(url));

  it('keeps operations made offline in flight and re-sends them after every reconnection until answered', async () => {
    const dir = make();
    dir.send({ kind: 'note.rename', noteId: 'a', title: 'x' });
    await dir.connect();
    const first = FakeSocket.made[0];
    expect(first.url).toBe('wss://svc/v1/workspace/w1/socket?token=tok');
    dir.send({ kind: 'note.purge', noteId: 'b' });
    first.open();
    expect(first.sent).toEqual([]);
    first.receive(JSON.stringify({ t: 'snapshot', notes: [], folders: [] }));
    await vi.advanceTimersByTimeAsync(0);
    const sent = first.sent.map((s) => JSON.parse(s as string));
    expect(sent.map((m) => m.op.kind)).toEqual(['note.rename', 'note.purge']);
    const [renameId] = sent.map((m) => m.opId);

    first.serverClose(1006);
    await vi.advanceTimersByTimeAsync(300);
    const second = FakeSocket.made[1];
    second.open();
    second.receive(JSON.stringify({ t: 'snapshot', notes: [], folders: [] }));
    await vi.advanceTimersByTimeAsync(0);
    const resent = second.sent.map((s) => JSON.parse(s as string));
    expect(resent.map((m) => m.op.kind)).toEqual(['note.rename', 'note.purge']);
    expect(resent[0].opId).toBe(renameId);

    second.receive(JSON.stringify({ t: 'ack', opId: renameId }));
    second.receive(JSON.stringify({ t: 'err', opId: resent[1].opId }));
    expect(dir.pendingOps).toEqual([]);
    dir.destroy();
    expect(second.closedWith).toEqual({ code: 1000, reason: 'client' });
  });

  it('takes snapshots whole, passes the look on, and ignores noise', async () => {
    const dir = make();
    const onWsMeta = vi.fn();
    dir.onWsMeta = onWsMeta;
    const listener = vi.fn();
    dir.subscribe(listener);
    await dir.connect();
    const socket = FakeSocket.made[0];
    socket.open();
    socket.receive('not json');
    socket.receive('pong');
    socket.receive(JSON.stringify({ t: 'snapshot', notes: [note('z', 1)], folders: [] }));
    socket.receive(JSON.stringify({ t: 'wsMeta', vibe: '{"v":1,"preset":"paper"}' }));
    expect(dir.getSnapshot()).toMatchObject({ loaded: true, notes: [{ id: 'z' }] });
    expect(onWsMeta).toHaveBeenCalledWith('{"v":1,"preset":"paper"}');
    expect(listener).toHaveBeenCalledTimes(1);
    dir.destroy();
  });
});

describe('WorkspaceDirectory on the device', () => {
  let n = 0;
  let store: DeviceStore;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'] });
    FakeSocket.made = [];
    resetSyncStatusForTests();
    store = new DeviceStore(`u${++n}`, (e) => { throw e; });
  });
  afterEach(() => {
    store.close();
    vi.useRealTimers();
  });

  const make = (getToken: (force: boolean) => Promise<string | null> = async () => 'tok') =>
    new WorkspaceDirectory('https://svc', 'w1', getToken, (url) => new FakeSocket(url), { uid: 'me', store });
  /** Lets IndexedDB work (real macrotasks) while timers are fake. */
  const idle = async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r));
  };
  const opsSent = (s: FakeSocket) => s.sent.filter((d): d is string => typeof d === 'string' && d !== 'ping')
    .map((d) => JSON.parse(d));

  it('keeps notes made offline through a reload, shows them at once, and sends them once the service has admitted the socket', async () => {
    const first = make(async () => null);
    await first.connect();
    first.send({ kind: 'note.create', noteId: 'n0000000000000001', folderId: null, noteKind: 'note' });
    first.send({ kind: 'note.rename', noteId: 'n0000000000000001', title: 'Plans' });
    await idle();
    first.destroy();

    const reloaded = make();
    await reloaded.connect();
    expect(reloaded.getSnapshot().notes).toMatchObject([{ id: 'n0000000000000001', title: 'Plans', createdBy: 'me' }]);
    expect(hasPendingWrites()).toBe(true);
    const socket = FakeSocket.made.at(-1)!;
    socket.open();
    expect(opsSent(socket)).toEqual([]);
    socket.receive(JSON.stringify({ t: 'snapshot', notes: [], folders: [] }));
    await idle();
    const sent = opsSent(socket);
    expect(sent.map((m) => m.op.kind)).toEqual(['note.create', 'note.rename']);
    // Shown over the service's (empty) list until answered.
    expect(reloaded.getSnapshot().notes).toHaveLength(1);
    const created = whenNoteCreated('n0000000000000001');
    for (const m of sent) socket.receive(JSON.stringify({ t: 'ack', opId: m.opId }));
    expect(await created).toBe(true);
    await idle();
    expect(await store.opsFor('w1')).toEqual([]);
    expect(hasPendingWrites()).toBe(false);
    reloaded.destroy();
  });

  it('shows the last known directory before the service answers, and keeps what the service sends', async () => {
    const first = make();
    await first.connect();
    FakeSocket.made[0].open();
    FakeSocket.made[0].receive(JSON.stringify({ t: 'snapshot', notes: [note('a', 1)], folders: [] }));
    FakeSocket.made[0].receive(JSON.stringify({ t: 'delta', notes: [note('b', 2)] }));
    first.destroy();
    await idle();

    const offline = make(async () => null);
    await offline.connect();
    expect(offline.getSnapshot()).toMatchObject({ loaded: true, notes: [{ id: 'b' }, { id: 'a' }] });
    expect(offline.live).toBe(false);
    offline.destroy();
  });

  it('without a token tries again with back-off, and at once when the device comes online', async () => {
    let token: string | null = null;
    const dir = make(async () => token);
    await dir.connect();
    expect(FakeSocket.made).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(300);
    await vi.advanceTimersByTimeAsync(600);
    expect(FakeSocket.made).toHaveLength(0);
    token = 'tok';
    window.dispatchEvent(new Event('online'));
    await idle();
    expect(FakeSocket.made).toHaveLength(1);
    // A token refused by the service is renewed for the next socket.
    const forced: boolean[] = [];
    const renewing = make(async (force) => {
      forced.push(force);
      return 'tok';
    });
    await renewing.connect();
    FakeSocket.made.at(-1)!.serverClose(4001);
    await vi.advanceTimersByTimeAsync(300);
    await idle();
    expect(forced).toEqual([false, true]);
    dir.destroy();
    renewing.destroy();
  });

  it('sends many operations in bounded windows and retries those the service is too busy for', async () => {
    const dir = make();
    for (let i = 0; i < 300; i++) dir.send({ kind: 'folder.create', folderId: `f${String(i).padStart(11, '0')}`, name: `F${i}`, parentId: null });
    await dir.connect();
    const socket = FakeSocket.made[0];
    socket.open();
    socket.receive(JSON.stringify({ t: 'snapshot', notes: [], folders: [] }));
    await idle();
    let sent = opsSent(socket);
    expect(sent).toHaveLength(OP_WINDOW);
    socket.receive(JSON.stringify({ t: 'err', opId: sent[0].opId, code: 'busy' }));
    socket.receive(JSON.stringify({ t: 'ack', opId: sent[1].opId }));
    expect(opsSent(socket)).toHaveLength(OP_WINDOW);
    await vi.advanceTimersByTimeAsync(BUSY_RETRY_MS);
    sent = opsSent(socket);
    expect(sent.slice(OP_WINDOW).map((m) => m.opId)).toContain(sent[0].opId);
    expect(dir.pendingOps).toHaveLength(299);
    // Answering everything drains the rest, never more than a window at a time.
    for (let i = 0; i < 20 && dir.pendingOps.length; i++) {
      const waiting = opsSent(socket).filter((m) => dir.pendingOps.some((op) => op === m.op || JSON.stringify(op) === JSON.stringify(m.op)));
      expect(new Set(waiting.map((m) => m.opId)).size).toBeLessThanOrEqual(OP_WINDOW);
      for (const m of waiting) socket.receive(JSON.stringify({ t: 'ack', opId: m.opId }));
    }
    expect(dir.pendingOps).toEqual([]);
    expect(new Set(opsSent(socket).map((m) => m.opId)).size).toBe(300);
    dir.destroy();
  });

  it('drops an operation another tab saw answered, and takes up one another tab stored', async () => {
    const mine = make();
    const theirs = make();
    await Promise.all([mine.connect(), theirs.connect()]);
    theirs.send({ kind: 'folder.create', folderId: 'f00000000001', name: 'Theirs', parentId: null });
    await idle();
    const socket = FakeSocket.made[0];
    socket.open();
    socket.receive(JSON.stringify({ t: 'snapshot', notes: [], folders: [] }));
    await idle();
    expect(mine.getSnapshot().folders.map((f) => f.name)).toEqual(['Theirs']);
    expect(opsSent(socket).map((m) => m.op.kind)).toEqual(['folder.create']);
    mine.destroy();
    theirs.destroy();
  });
});
