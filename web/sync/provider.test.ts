import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { CLOSE } from './protocol';
import { DurableObjectProvider, type ProviderOptions } from './provider';
import { isLikelyDeploy, reconnectDelay, stormDelay } from './reconnect';
import { hasPendingWrites, resetSyncStatusForTests, syncStatus } from './status';
import { FakeSocket, MemoryQueueStore } from './testing';

let providers: DurableObjectProvider[] = [];

function make(over: Partial<ProviderOptions> = {}, doc = new Y.Doc()) {
  const store = new MemoryQueueStore();
  const provider = new DurableObjectProvider(doc, {
    baseUrl: 'http://svc', noteId: 'n1', uid: 'u1', kind: 'note', canWrite: true,
    getToken: async () => 'tok', queueStore: store, createSocket: (url) => new FakeSocket(url), ...over,
  });
  providers.push(provider);
  return { provider, doc, store };
}

/** Lets promise chains (outbox load, token) settle under fake timers. */
const settle = () => vi.advanceTimersByTimeAsync(0);
const lastSocket = () => FakeSocket.made[FakeSocket.made.length - 1];

async function connectLive(over: Partial<ProviderOptions> = {}, doc?: Y.Doc) {
  const made = make(over, doc);
  await made.provider.connect();
  await settle();
  const socket = lastSocket();
  socket.handshake();
  socket.receive('{"t":"synced"}');
  await settle();
  return { ...made, socket };
}

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.made = [];
  resetSyncStatusForTests();
});

afterEach(() => {
  for (const p of providers) p.destroy();
  providers = [];
  vi.useRealTimers();
});

describe('reconnection timing', () => {
  it.each([
    [0, 0, 125], [0, 0.999999, 250], [7, 0, 15000], [7, 0.999999, 30000], [20, 0.5, 22500],
  ])('attempt %i with r=%f waits %i ms', (attempt, r, ms) => expect(reconnectDelay(attempt, r)).toBe(ms));

  it('spreads restarts over 1 to 10 s and recognises them', () => {
    expect(stormDelay(0)).toBe(1000);
    expect(stormDelay(0.999999)).toBe(10000);
    expect(isLikelyDeploy(90000, 1012)).toBe(true);
    expect(isLikelyDeploy(20000, 1012)).toBe(false);
    expect(isLikelyDeploy(90000, 1000)).toBe(false);
  });
});

describe('the connection', () => {
  it('opens with token and client id, answers step 1, and goes live on "synced"', async () => {
    const { provider, doc, socket } = await connectLive();
    expect(socket.url).toBe(`ws://svc/v1/note/n1/socket?token=tok&clientId=${doc.clientID}`);
    expect(socket.binaryType).toBe('arraybuffer');
    expect(socket.frames()[0].kind).toBe('sync-step1');
    expect(provider.phase).toBe('live');
    expect(provider.synced).toBe(true);
    // The first-sync difference is one row, pending until acknowledged.
    expect(syncStatus.getSnapshot()).toBe('syncing');
    socket.receive(`{"t":"ack","seq":${socket.updateSeqs()[0].seq}}`);
    expect(syncStatus.getSnapshot()).toBe('synced');
  });

  it('sends the cached difference once on the first sync of a writer', async () => {
    const doc = new Y.Doc();
    doc.getText('t').insert(0, 'offline edit');
    const { socket, provider } = await connectLive({}, doc);
    const [first] = socket.updateSeqs();
    const server = new Y.Doc();
    Y.applyUpdate(server, first.bytes);
    expect(server.getText('t').toString()).toBe('offline edit');
    expect(hasPendingWrites()).toBe(true);
    socket.receive(`{"t":"ack","seq":${first.seq}}`);
    expect(provider.outbox).toEqual([]);
    expect(hasPendingWrites()).toBe(false);
  });

  it.each([
    [CLOSE.REVOKED, 'denied', 0],
    [CLOSE.GONE, 'denied', 0],
    [CLOSE.NOT_FOUND, 'denied', 0],
    [CLOSE.DEAD, 'connecting', 0],
    [CLOSE.RECYCLE, 'connecting', 0],
    [1006, 'offline', 1],
    [CLOSE.FULL, 'offline', 1],
  ])('close code %i leads to %s (attempts counted: %i)', async (code, phase, attempts) => {
    const { provider, socket } = await connectLive();
    socket.serverClose(code);
    await settle();
    expect(provider.phase).toBe(phase);
    expect(provider.attempt).toBe(attempts);
    const reconnects = phase === 'denied' ? 0 : 1;
    await vi.advanceTimersByTimeAsync(300);
    expect(FakeSocket.made.length).toBe(1 + reconnects);
  });

  it('after a long connection, a restart-like closure waits the storm spread', async () => {
    const { socket } = await connectLive();
    socket.autoPong = true;
    await vi.advanceTimersByTimeAsync(90000);
    socket.serverClose(1012);
    await vi.advanceTimersByTimeAsync(999);
    expect(FakeSocket.made.length).toBe(1);
    await vi.advanceTimersByTimeAsync(9001);
    expect(FakeSocket.made.length).toBe(2);
  });

  it('renews the token on close 4001, and stops as denied without one', async () => {
    let current: string | null = 'tok';
    const fresh = ['fresh'];
    const getToken = async (force: boolean) => (force ? (current = fresh.shift() ?? null) : current);
    const { provider, socket } = await connectLive({ getToken });
    socket.serverClose(CLOSE.TOKEN);
    await settle();
    await settle();
    expect(lastSocket().url).toContain('token=fresh');
    lastSocket().serverClose(CLOSE.TOKEN);
    await settle();
    expect(provider.phase).toBe('denied');
  });

  it('drops a socket that does not answer the ping', async () => {
    const { provider, socket } = await connectLive();
    await vi.advanceTimersByTimeAsync(30000);
    expect(socket.sent).toContain('ping');
    await vi.advanceTimersByTimeAsync(10000);
    expect(provider.phase).toBe('offline');
    expect(socket.closedWith).not.toBeNull();
  });
});

describe('presence', () => {
  it('announces the own state at the first sync to peers listed before it', async () => {
    const doc = new Y.Doc();
    const awareness = new Awareness(doc);
    awareness.setLocalStateField('data', { name: 'Ann' });
    const { provider } = make({ awareness }, doc);
    await provider.connect();
    await settle();
    const socket = lastSocket();
    socket.handshake();
    socket.receive(JSON.stringify({ t: 'roster', peers: [{ clientId: 7, uid: 'u2', name: 'Bob', color: '#000' }] }));
    expect(socket.frames().some((f) => f.kind === 'awareness')).toBe(false);
    socket.receive('{"t":"synced"}');
    await settle();
    expect(socket.frames().filter((f) => f.kind === 'awareness')).toHaveLength(1);
    awareness.destroy();
  });
});

describe('local changes', () => {
  it('merges five quick keystrokes into one row after 500 ms of quiet', async () => {
    const { doc, socket } = await connectLive();
    const before = socket.updateSeqs().length;
    for (let i = 0; i < 5; i++) {
      doc.getText('t').insert(i, 'abcde'[i]);
      await vi.advanceTimersByTimeAsync(80);
    }
    expect(socket.updateSeqs().length).toBe(before);
    await vi.advanceTimersByTimeAsync(500);
    const rows = socket.updateSeqs().slice(before);
    expect(rows).toHaveLength(1);
    const server = new Y.Doc();
    Y.applyUpdate(server, rows[0].bytes);
    expect(server.getText('t').toString()).toBe('abcde');
  });

  it.each([
    ['note', 2000],
    ['draw', 8000],
  ] as const)('steady typing in a %s sends a row at least every %i ms', async (kind, maxMs) => {
    const { doc, socket } = await connectLive({ kind });
    const before = socket.updateSeqs().length;
    for (let t = 0; t < maxMs; t += 100) {
      doc.getText('t').insert(0, 'x');
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(socket.updateSeqs().length).toBe(before + 1);
  });

  it('never sends a reader\'s changes', async () => {
    const doc = new Y.Doc();
    doc.getText('t').insert(0, 'cached');
    const { socket } = await connectLive({ canWrite: false }, doc);
    doc.getText('t').insert(0, 'local');
    await vi.advanceTimersByTimeAsync(5000);
    expect(socket.updateSeqs()).toEqual([]);
  });

  it('stops sending after "viewer_write"', async () => {
    const { doc, socket, provider } = await connectLive();
    socket.receive('{"t":"err","code":"viewer_write"}');
    expect(provider.role).toBe('viewer');
    const before = socket.updateSeqs().length;
    doc.getText('t').insert(0, 'x');
    await vi.advanceTimersByTimeAsync(3000);
    expect(socket.updateSeqs().length).toBe(before);
  });

  it('freezes on "doc_full" and sends one merged row after a small enough compaction', async () => {
    const onDocFull = vi.fn();
    const { doc, socket } = await connectLive({ onDocFull });
    socket.receive('{"t":"err","code":"doc_full"}');
    expect(onDocFull).toHaveBeenLastCalledWith(true);
    const before = socket.updateSeqs().length;
    doc.getText('t').insert(0, 'a');
    await vi.advanceTimersByTimeAsync(3000);
    doc.getText('t').insert(0, 'b');
    await vi.advanceTimersByTimeAsync(3000);
    socket.receive('{"t":"compacted","docBytes":5000000}');
    expect(socket.updateSeqs().length).toBe(before);
    socket.receive('{"t":"compacted","docBytes":1000}');
    expect(onDocFull).toHaveBeenLastCalledWith(false);
    expect(socket.updateSeqs().length).toBe(before + 1);
  });

  it('re-sends unacknowledged rows on the next connection and ignores stale acks', async () => {
    const { doc, socket, provider, store } = await connectLive();
    doc.getText('t').insert(0, 'a');
    await vi.advanceTimersByTimeAsync(600);
    const seq = socket.updateSeqs().at(-1)!.seq;
    socket.serverClose(1006);
    await vi.advanceTimersByTimeAsync(300);
    const next = lastSocket();
    next.handshake();
    expect(next.updateSeqs().map((f) => f.seq)).toEqual(provider.outbox.map((r) => r.seq));
    expect(next.updateSeqs().map((f) => f.seq)).toContain(seq);
    await settle();
    expect(store.rows.has(seq)).toBe(true);
    next.receive(`{"t":"ack","seq":${seq}}`);
    await settle();
    expect(store.rows.has(seq)).toBe(false);
  });
});
