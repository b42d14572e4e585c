// The live note and folder directory of one workspace, kept by the service
// over the workspace socket. Operations are stored on the device and shown at
// once over the service's state; they go out after every (re)connection under
// the same id, a bounded window at a time, until the service answers them.
// The last known directory is kept on the device so the list shows offline.
import type { DeviceStore, StoredOp } from './deviceStore';
import { CLOSE, PONG, parseControl, workspaceSocketUrl } from './protocol';
import type { DirectoryFolder, DirectoryNote } from './records';
import { reconnectDelay } from './reconnect';
import { CONNECT_TIMEOUT_MS, Heartbeat, SOCKET_OPEN, detachAndClose, type SocketLike } from './socket';
import { reportPending } from './status';

export type DirectoryOp =
  | { kind: 'note.create'; noteId: string; folderId: string | null; noteKind: 'note' | 'draw' | 'todo' }
  | { kind: 'note.rename'; noteId: string; title: string }
  | { kind: 'note.move'; noteId: string; folderId: string | null }
  | { kind: 'note.purge'; noteId: string }
  | { kind: 'folder.create'; folderId: string; name: string; parentId: null }
  | { kind: 'folder.rename'; folderId: string; name: string }
  | { kind: 'folder.remove'; folderId: string };

export interface DirectoryState {
  notes: DirectoryNote[];
  folders: DirectoryFolder[];
  loaded: boolean;
}


const byUpdatedDesc = (a: DirectoryNote, b: DirectoryNote) => b.updatedAt - a.updatedAt;
const byOrd = (a: DirectoryFolder, b: DirectoryFolder) => a.ord - b.ord;

/** Applies a delta message: insertions first, then removals, then the orders. */
export function applyDelta(state: DirectoryState, msg: Record<string, unknown>): DirectoryState {
  const notes = new Map(state.notes.map((n) => [n.id, n]));
  const folders = new Map(state.folders.map((f) => [f.id, f]));
  for (const n of asList<DirectoryNote>(msg.notes)) notes.set(n.id, n);
  for (const f of asList<DirectoryFolder>(msg.folders)) folders.set(f.id, f);
  for (const id of asList<string>(msg.removedNotes)) notes.delete(id);
  for (const id of asList<string>(msg.removedFolders)) folders.delete(id);
  return {
    notes: [...notes.values()].sort(byUpdatedDesc),
    folders: [...folders.values()].sort(byOrd),
    loaded: true,
  };
}

function asList<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]).filter((x) => x != null) : [];
}

/** Operations awaiting an answer on one connection (the service holds at most 256). */
export const OP_WINDOW = 64;
/** Wait before sending again after the service answered "busy". */
export const BUSY_RETRY_MS = 1000;
/** The last known directory is written to the device at most this often. */
const SAVE_DELAY_MS = 1000;

/** An operation's change to the shown lists, before the service has decided. */
export function applyOp(state: DirectoryState, entry: Pick<StoredOp, 'op' | 'at'>, uid: string): DirectoryState {
  const { op, at } = entry;
  const notes = (change: (n: DirectoryNote) => DirectoryNote | null, id: string) => ({
    ...state,
    notes: state.notes.flatMap((n) => (n.id === id ? (change(n) ?? []) : [n])),
  });
  switch (op.kind) {
    case 'note.create':
      if (state.notes.some((n) => n.id === op.noteId)) return state;
      return {
        ...state,
        notes: [{
          id: op.noteId, folderId: op.folderId, title: '', kind: op.noteKind, ord: at, status: 'active', preview: '',
          hasContent: false, createdBy: uid, createdAt: at, updatedAt: at,
        }, ...state.notes],
      };
    case 'note.rename':
      return notes((n) => ({ ...n, title: op.title }), op.noteId);
    case 'note.move':
      return notes((n) => ({ ...n, folderId: op.folderId }), op.noteId);
    case 'note.purge':
      return notes(() => null, op.noteId);
    case 'folder.create':
      if (state.folders.some((f) => f.id === op.folderId)) return state;
      return { ...state, folders: [...state.folders, { id: op.folderId, parentId: null, name: op.name, ord: at }] };
    case 'folder.rename':
      return { ...state, folders: state.folders.map((f) => (f.id === op.folderId ? { ...f, name: op.name } : f)) };
    case 'folder.remove':
      return {
        ...state,
        folders: state.folders.filter((f) => f.id !== op.folderId),
        notes: state.notes.map((n) => (n.folderId === op.folderId ? { ...n, folderId: null } : n)),
      };
    default:
      return state;
  }
}

// Notes whose create operation is still unanswered, page-wide: a note socket
// refused as unknown waits here for the create instead of giving up.
const creates = new Map<string, { promise: Promise<boolean>; resolve: (created: boolean) => void }>();

function expectCreate(noteId: string): void {
  if (creates.has(noteId)) return;
  let resolve!: (created: boolean) => void;
  const promise = new Promise<boolean>((r) => {
    resolve = r;
  });
  creates.set(noteId, { promise, resolve });
}

function settleCreate(noteId: string, created: boolean): void {
  creates.get(noteId)?.resolve(created);
  creates.delete(noteId);
}

/** Resolves true once the note's queued create is applied, false if refused; null when none is queued. */
export function whenNoteCreated(noteId: string): Promise<boolean> | null {
  return creates.get(noteId)?.promise ?? null;
}

interface Entry extends StoredOp {
  /** Written to the device (so another tab may answer it and remove it there). */
  stored: boolean;
  /** Connection the operation was last sent on; 0 = not sent on the current one. */
  sentOn: number;
}

export interface DirectoryOptions {
  /** The signed-in user, creator of notes made here. */
  uid?: string;
  /** Where operations and the last known directory are kept; none keeps them in memory only. */
  store?: DeviceStore | null;
}

let opOrder = 0;

export class WorkspaceDirectory {
  private base: DirectoryState = { notes: [], folders: [], loaded: false };
  private state: DirectoryState = this.base;
  private readonly entries = new Map<string, Entry>();
  // Answered here and being removed from the device: a read of the store made
  // meanwhile must not bring them back.
  private readonly answered = new Set<string>();
  private readonly listeners = new Set<() => void>();
  private socket: SocketLike | null = null;
  private connection = 0;
  /** The service has sent its snapshot on the current socket; operations may go. */
  private admitted = false;
  private attempt = 0;
  private forceToken = false;
  private destroyed = false;
  private opening = false;
  private restored: Promise<void> | null = null;
  private fromService = false;
  private readonly heartbeat = new Heartbeat(() => this.socket, () => this.onClose(1006));
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  private busyTimer: ReturnType<typeof setTimeout> | null = null;
  private saveTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly uid: string;
  private readonly store: DeviceStore | null;
  onWsMeta: ((vibe: string | null) => void) | null = null;

  constructor(
    private readonly baseUrl: string,
    readonly wsId: string,
    private readonly getToken: (force: boolean) => Promise<string | null | undefined>,
    private readonly createSocket: (url: string) => SocketLike = (url) => new WebSocket(url) as SocketLike,
    options: DirectoryOptions = {},
  ) {
    this.uid = options.uid ?? '';
    this.store = options.store ?? null;
    if (typeof window !== 'undefined') {
      window.addEventListener('online', this.onOnline);
      window.addEventListener('focus', this.wake);
    }
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onVisibility);
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = () => this.state;

  /** Operations not yet answered by the service, in the order they were made. */
  get pendingOps(): DirectoryOp[] {
    return [...this.entries.values()].map((e) => e.op);
  }

  /** True once the service itself has sent the directory (not only the device's copy). */
  get live(): boolean {
    return this.fromService;
  }

  private publish(): void {
    let next = this.base;
    for (const entry of this.entries.values()) next = applyOp(next, entry, this.uid);
    this.state = next;
    reportPending(this, this.entries.size);
    for (const listener of [...this.listeners]) listener();
  }

  /** Reads the device's copy of the directory and its stored operations, once. */
  restore(): Promise<void> {
    this.restored ??= (async () => {
      if (!this.store) return;
      const [cached, ops] = await Promise.all([this.store.loadDirectory(this.wsId), this.store.opsFor(this.wsId)]);
      if (this.destroyed) return;
      if (cached && !this.base.loaded) this.base = { notes: cached.notes, folders: cached.folders, loaded: true };
      if (ops) this.adopt(ops);
      this.publish();
    })();
    return this.restored;
  }

  /** Takes operations stored by any tab; drops stored ones another tab has seen answered. */
  private adopt(stored: StoredOp[]): void {
    const ids = new Set(stored.map((o) => o.opId));
    for (const [opId, entry] of this.entries) {
      if (entry.stored && !ids.has(opId)) this.forget(opId, null);
    }
    const fresh = stored.filter((o) => !this.entries.has(o.opId) && !this.answered.has(o.opId));
    if (!fresh.length) return;
    const all = [...this.entries.values(), ...fresh.map((o) => ({ ...o, stored: true, sentOn: 0 }))];
    all.sort((a, b) => a.at - b.at || a.order - b.order);
    this.entries.clear();
    for (const entry of all) {
      this.entries.set(entry.opId, entry);
      if (entry.op.kind === 'note.create') expectCreate(entry.op.noteId);
    }
  }

  async connect(): Promise<void> {
    if (this.destroyed || this.socket || this.opening) return;
    this.opening = true;
    let token: string | null | undefined;
    try {
      await this.restore();
      const force = this.forceToken;
      this.forceToken = false;
      token = await this.getToken(force);
    } finally {
      this.opening = false;
    }
    if (this.destroyed || this.socket) return;
    if (!token) {
      // Offline with an expired token, say: try again later, and at once when
      // the device comes back online or the window regains focus.
      this.scheduleReconnect();
      return;
    }
    const socket = this.createSocket(workspaceSocketUrl(this.wsId, token, this.baseUrl));
    this.socket = socket;
    this.connection += 1;
    this.admitted = false;
    setTimeout(() => {
      // Neither open nor failed (the network went away mid-handshake): give up on it.
      if (socket !== this.socket || socket.readyState === SOCKET_OPEN) return;
      detachAndClose(socket);
      this.onClose(1006);
    }, CONNECT_TIMEOUT_MS);
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.heartbeat.start();
    };
    socket.onmessage = (event) => {
      if (socket !== this.socket || typeof event.data !== 'string') return;
      this.onText(event.data);
    };
    socket.onclose = (event) => {
      if (socket !== this.socket) return;
      this.onClose(event?.code ?? 1006);
    };
    socket.onerror = () => {};
  }

  /** Reconnects now when no socket is open or being opened (network back, focus, visible page). */
  private wake = () => {
    if (this.destroyed || this.socket || this.opening) return;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
    void this.connect();
  };

  /** The network is back: a socket begun while it was away may never open, so start afresh. */
  private onOnline = () => {
    if (this.destroyed) return;
    if (this.socket && this.socket.readyState !== SOCKET_OPEN) {
      const stuck = this.socket;
      this.socket = null;
      this.heartbeat.stop();
      detachAndClose(stuck);
    }
    this.wake();
  };

  private onVisibility = () => {
    if (document.visibilityState === 'visible') this.wake();
  };

  send(op: DirectoryOp): string {
    const opId = crypto.randomUUID();
    const entry: Entry = { opId, wsId: this.wsId, op, at: Date.now(), order: ++opOrder, stored: false, sentOn: 0 };
    this.entries.set(opId, entry);
    if (op.kind === 'note.create') expectCreate(op.noteId);
    this.publish();
    this.pump();
    if (this.store) {
      const { stored: _s, sentOn: _o, ...row } = entry;
      void this.store.putOp(row).then((ok) => {
        if (!ok) return;
        if (this.entries.get(opId) === entry) entry.stored = true;
        // Answered before the write finished: remove it again.
        else if (this.answered.has(opId)) void this.store?.removeOp(opId);
      });
    }
    return opId;
  }

  /** Sends operations in order while fewer than OP_WINDOW await an answer on this connection. */
  private pump(): void {
    if (!this.admitted || this.busyTimer || this.socket?.readyState !== SOCKET_OPEN) return;
    let waiting = 0;
    for (const entry of this.entries.values()) if (entry.sentOn === this.connection) waiting += 1;
    for (const entry of this.entries.values()) {
      if (waiting >= OP_WINDOW) break;
      if (entry.sentOn === this.connection) continue;
      entry.sentOn = this.connection;
      waiting += 1;
      this.socket.send(JSON.stringify({ t: 'op', opId: entry.opId, op: entry.op }));
    }
  }

  private onText(text: string): void {
    if (text === PONG) {
      this.heartbeat.pong();
      return;
    }
    const msg = parseControl(text);
    if (!msg) return;
    switch (msg.t) {
      case 'snapshot':
        this.base = { notes: asList(msg.notes), folders: asList(msg.folders), loaded: true };
        this.fromService = true;
        this.attempt = 0;
        this.admitted = true;
        this.publish();
        this.scheduleSave();
        void this.catchUpWithDevice();
        break;
      case 'delta':
        this.base = applyDelta(this.base, msg);
        this.publish();
        this.scheduleSave();
        break;
      case 'wsMeta':
        this.onWsMeta?.(typeof msg.vibe === 'string' ? msg.vibe : null);
        break;
      case 'ack':
        if (typeof msg.opId === 'string') this.forget(msg.opId, true);
        this.pump();
        break;
      case 'err':
        if (typeof msg.opId !== 'string') break;
        if (msg.code === 'busy') {
          this.retryLater(msg.opId);
        } else {
          const entry = this.entries.get(msg.opId);
          if (entry) console.warn('[sync] directory operation refused', msg.code, entry.op);
          this.forget(msg.opId, false);
          this.pump();
        }
        break;
      default:
        break;
    }
  }

  /** After a (re)connection: operations other tabs stored or answered meanwhile, then send. */
  private async catchUpWithDevice(): Promise<void> {
    const connection = this.connection;
    const ops = await this.store?.opsFor(this.wsId);
    if (this.destroyed || connection !== this.connection) return;
    if (ops) {
      this.adopt(ops);
      this.publish();
    }
    this.pump();
  }

  private retryLater(opId: string): void {
    const entry = this.entries.get(opId);
    if (entry) entry.sentOn = 0;
    if (this.busyTimer) return;
    this.busyTimer = setTimeout(() => {
      this.busyTimer = null;
      this.pump();
    }, BUSY_RETRY_MS);
  }

  /** The operation is answered (or, with null, answered in another tab). */
  private forget(opId: string, applied: boolean | null): void {
    const entry = this.entries.get(opId);
    if (!entry) return;
    this.entries.delete(opId);
    // Answered in another tab: most likely applied; a note socket still refused finds no create to wait for.
    if (entry.op.kind === 'note.create') settleCreate(entry.op.noteId, applied ?? true);
    if (applied === null) return;
    this.answered.add(opId);
    this.publish();
    if (this.store) {
      void this.store.removeOp(opId).then(() => {
        // Kept a while longer: a store read begun before the removal may still hold it.
        setTimeout(() => this.answered.delete(opId), 60000);
      });
    }
  }

  private scheduleSave(): void {
    if (!this.store || this.saveTimer) return;
    this.saveTimer = setTimeout(() => this.save(), SAVE_DELAY_MS);
  }

  private save(): void {
    if (this.saveTimer) clearTimeout(this.saveTimer);
    this.saveTimer = null;
    const { notes, folders } = this.base;
    void this.store?.saveDirectory({ wsId: this.wsId, notes, folders, at: Date.now() });
  }

  private scheduleReconnect(): void {
    if (this.destroyed) return;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, reconnectDelay(this.attempt));
    this.attempt += 1;
  }

  private onClose(code: number): void {
    this.heartbeat.stop();
    this.socket = null;
    this.admitted = false;
    if (this.busyTimer) clearTimeout(this.busyTimer);
    this.busyTimer = null;
    for (const entry of this.entries.values()) entry.sentOn = 0;
    if (this.destroyed) return;
    if (code === CLOSE.TOKEN) this.forceToken = true;
    this.scheduleReconnect();
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.heartbeat.stop();
    for (const timer of [this.reconnectTimer, this.busyTimer]) if (timer) clearTimeout(timer);
    if (this.saveTimer) this.save();
    reportPending(this, 0);
    this.listeners.clear();
    if (typeof window !== 'undefined') {
      window.removeEventListener('online', this.onOnline);
      window.removeEventListener('focus', this.wake);
    }
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.onVisibility);
    const socket = this.socket;
    this.socket = null;
    detachAndClose(socket, 1000, 'client');
  }
}
