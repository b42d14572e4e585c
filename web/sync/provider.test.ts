import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import { CLOSE } from './protocol';
import { DurableObjectProvider, type ProviderOptions } from './provider';
import { isLikelyDeploy, reconnectDelay, stormDelay } from './reconnect';
import { fullNotes, hasPendingWrites, resetSyncStatusForTests, setAsideCount, storageTrouble, syncStatus } from './status';
import { FakeLocks, FakeSocket, MemoryQueueStore, tabChannels } from './testing';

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
    // A copy with nothing the service lacks stores nothing there.
    expect(socket.updateSeqs()).toEqual([]);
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

  it('sends cached deletions only when the service\'s answer lacks them', async () => {
    const server = new Y.Doc();
    server.getText('t').insert(0, 'abcdef');
    for (const deletedOnService of [true, false]) {
      const doc = new Y.Doc();
      Y.applyUpdate(doc, Y.encodeStateAsUpdate(server));
      doc.getText('t').delete(0, 2);
      const service = new Y.Doc();
      Y.applyUpdate(service, Y.encodeStateAsUpdate(server));
      if (deletedOnService) Y.applyUpdate(service, Y.encodeStateAsUpdate(doc));
      const { provider } = make({}, doc);
      await provider.connect();
      await settle();
      const socket = lastSocket();
      socket.handshake(service);
      await settle();
      socket.receive(encodeSyncStep2(Y.encodeStateAsUpdate(service, Y.encodeStateVector(doc))));
      socket.receive('{"t":"synced"}');
      await settle();
      expect(socket.updateSeqs().length, `deleted on the service: ${deletedOnService}`).toBe(deletedOnService ? 0 : 1);
      provider.destroy();
    }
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

  it('renews the token on close 4001, and without one waits offline and tries again', async () => {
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
    expect(provider.phase).toBe('offline');
    current = 'later';
    await vi.advanceTimersByTimeAsync(300);
    expect(lastSocket().url).toContain('token=later');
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

  it('freezes on "doc_full", keeps the rows on the device, and sends them after a small enough compaction', async () => {
    const onDocFull = vi.fn();
    const { doc, socket, provider } = await connectLive({ onDocFull });
    socket.receive('{"t":"err","code":"doc_full"}');
    expect(onDocFull).toHaveBeenLastCalledWith(true);
    const before = socket.updateSeqs().length;
    doc.getText('t').insert(0, 'a');
    await vi.advanceTimersByTimeAsync(3000);
    doc.getText('t').insert(0, 'b');
    await vi.advanceTimersByTimeAsync(3000);
    socket.receive('{"t":"compacted","docBytes":5000000}');
    expect(socket.updateSeqs().length).toBe(before);
    expect(provider.outbox).toHaveLength(2);
    expect(fullNotes.getSnapshot().has('n1')).toBe(true);
    socket.receive('{"t":"compacted","docBytes":1000}');
    expect(onDocFull).toHaveBeenLastCalledWith(false);
    expect(fullNotes.getSnapshot().has('n1')).toBe(false);
    const server = new Y.Doc();
    for (const f of socket.updateSeqs().slice(before)) Y.applyUpdate(server, f.bytes);
    expect(server.getText('t').toString()).toBe('ba');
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

/** A sync frame of the given sub-type (1: step 2, 2: update) as the service sends one. */
function encodeSync(subType: number, update: Uint8Array): Uint8Array {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, 0);
  encoding.writeVarUint(e, subType);
  encoding.writeVarUint8Array(e, update);
  return encoding.toUint8Array(e);
}
const encodeSyncUpdate = (update: Uint8Array) => encodeSync(2, update);
const encodeSyncStep2 = (update: Uint8Array) => encodeSync(1, update);

describe('on the device', () => {
  it('a tab taking over reads the outbox after it gets the lock and never overwrites a row', async () => {
    vi.stubGlobal('navigator', { ...navigator, locks: new FakeLocks() });
    try {
      const store = new MemoryQueueStore();
      const a = make({ queueStore: store });
      await a.provider.connect();
      await settle();
      lastSocket().handshake();
      lastSocket().receive('{"t":"synced"}');
      await settle();
      const b = make({ queueStore: store });
      await b.provider.connect();
      await settle();
      expect(b.provider.isLeader).toBe(false);
      // The first tab goes on writing rows while the second waits.
      a.doc.getText('t').insert(0, 'late');
      a.provider.flushNow();
      await settle();
      const aRows = [...store.rows.keys()];
      a.provider.destroy();
      await settle();
      expect(b.provider.isLeader).toBe(true);
      expect(b.provider.outbox.map((r) => r.seq)).toEqual(aRows);
      b.doc.getText('t').insert(0, 'b');
      b.provider.flushNow();
      await settle();
      const server = new Y.Doc();
      for (const row of store.rows.values()) Y.applyUpdate(server, row.blob);
      // Every row of both tabs is there: 'late' from the first, 'b' from the second.
      expect(server.getText('t').toString()).toBe('blate');
      expect(store.rows.size).toBe(aRows.length + 1);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('passes changes between tabs of a note; the tab holding it writes and sends them', async () => {
    vi.stubGlobal('navigator', { ...navigator, locks: new FakeLocks() });
    try {
      const [one, two] = tabChannels(2);
      const store = new MemoryQueueStore();
      const a = make({ queueStore: store, tabChannel: one });
      await a.provider.connect();
      await settle();
      const socket = lastSocket();
      socket.handshake();
      socket.receive('{"t":"synced"}');
      const b = make({ queueStore: store, tabChannel: two });
      await b.provider.connect();
      await settle();
      b.doc.getText('t').insert(0, 'from b');
      await vi.advanceTimersByTimeAsync(600);
      expect(a.doc.getText('t').toString()).toBe('from b');
      const server = new Y.Doc();
      for (const f of socket.updateSeqs()) Y.applyUpdate(server, f.bytes);
      expect(server.getText('t').toString()).toBe('from b');
      // And what the service sends reaches the waiting tab too.
      const remote = new Y.Doc();
      remote.getText('t').insert(0, 'remote ');
      socket.receive(encodeSyncUpdate(Y.encodeStateAsUpdate(remote)));
      await settle();
      expect(b.doc.getText('t').toString()).toContain('remote');
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it('"syncing" lasts exactly while something is unsent: a reopened note counts its rows once', async () => {
    const store = new MemoryQueueStore();
    const first = await connectLive({ queueStore: store });
    first.doc.getText('t').insert(0, 'x');
    expect(syncStatus.getSnapshot()).toBe('syncing');
    first.provider.destroy();
    await settle();
    expect(store.rows.size).toBe(1);

    const again = await connectLive({ queueStore: store });
    expect(syncStatus.getSnapshot()).toBe('syncing');
    for (const f of again.socket.updateSeqs()) again.socket.receive(`{"t":"ack","seq":${f.seq}}`);
    expect(syncStatus.getSnapshot()).toBe('synced');
  });

  it('keeps a refused row aside, reports it, and lets later rows through', async () => {
    const setAside = vi.fn(async () => {});
    const { doc, socket, provider, store } = await connectLive({ setAside });
    doc.getText('t').insert(0, 'bad');
    provider.flushNow();
    doc.getText('t').insert(0, 'good');
    provider.flushNow();
    const [bad, good] = socket.updateSeqs().slice(-2);
    socket.receive(`{"t":"err","code":"bad_update","seq":${bad.seq}}`);
    expect(setAside).toHaveBeenCalledWith(expect.objectContaining({ noteId: 'n1', seq: bad.seq, code: 'bad_update' }));
    expect(setAsideCount.getSnapshot()).toBe(1);
    expect(syncStatus.getSnapshot()).toBe('syncing');
    socket.receive(`{"t":"ack","seq":${good.seq}}`);
    await settle();
    expect(provider.outbox).toEqual([]);
    expect(store.rows.size).toBe(0);
    expect(syncStatus.getSnapshot()).toBe('synced');
  });

  it('a note refused as unknown while its create is queued waits for the create, then connects', async () => {
    let created!: (ok: boolean) => void;
    const pending = new Promise<boolean>((r) => {
      created = r;
    });
    const { provider, socket } = await connectLive({ whenCreated: () => pending });
    socket.serverClose(CLOSE.NOT_FOUND);
    await vi.advanceTimersByTimeAsync(5000);
    expect(provider.phase).toBe('connecting');
    expect(FakeSocket.made).toHaveLength(1);
    created(true);
    await settle();
    expect(FakeSocket.made).toHaveLength(2);
  });

  it('a failing outbox raises the storage warning and the rows still go out', async () => {
    const store = new MemoryQueueStore();
    store.failWrites = true;
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { doc, socket } = await connectLive({ queueStore: store });
    doc.getText('t').insert(0, 'held in memory');
    await vi.advanceTimersByTimeAsync(600);
    expect(storageTrouble.getSnapshot()).toBe(true);
    const server = new Y.Doc();
    for (const f of socket.updateSeqs()) Y.applyUpdate(server, f.bytes);
    expect(server.getText('t').toString()).toBe('held in memory');
  });
});
