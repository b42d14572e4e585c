// Sends the outbox rows of notes that are not open: rows a closed tab, a
// closed note or an earlier session left unacknowledged. Each drain takes the
// note's lock (so it never runs beside the tab that holds the note), reads the
// outbox, sends its rows over a note socket of its own and ends when every row
// is acknowledged; until then the rows count as unsent in the status.
import { IdbQueueStore, PendingQueue, outboxDbPrefix, queueDbName, type QueueStore } from './outbox';
import { CLOSE, decodeFrame, encodeUpdateSeq, noteSocketUrl, parseControl } from './protocol';
import { claimLeadership, noteLockName, reconnectDelay, type Leadership } from './reconnect';
import { CONNECT_TIMEOUT_MS, SOCKET_OPEN, detachAndClose, type SocketLike } from './socket';
import { reportPending, reportStorageFailure } from './status';
import { getIdToken } from './token';

export interface DrainOptions {
  uid: string;
  baseUrl?: string;
  getToken: (force: boolean) => Promise<string | null | undefined>;
  /** Notes open in this page, whose own provider sends their rows. */
  isOpen: (noteId: string) => boolean;
  queueStore?: (noteId: string) => QueueStore;
  createSocket?: (url: string) => SocketLike;
}

/** The drain of one note's outbox; `done` settles when it has ended (drained or given way). */
export class NoteDrain {
  readonly done: Promise<void>;
  private finish!: () => void;
  private leadership: Leadership | null = null;
  private socket: SocketLike | null = null;
  private queue: PendingQueue | null = null;
  private attempt = 0;
  private connection = 0;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private ended = false;

  constructor(readonly noteId: string, private readonly options: DrainOptions) {
    this.done = new Promise((resolve) => {
      this.finish = resolve;
    });
    this.leadership = claimLeadership(noteLockName(options.uid, noteId), () => void this.start(), () => {});
    if (typeof window !== 'undefined') {
      window.addEventListener('online', this.onOnline);
      window.addEventListener('focus', this.onFocus);
    }
  }

  // Back-off grows while the network is away; when the browser says it is
  // back, the rows go at once instead of after the last (up to 30 s) wait.
  // A socket begun while the network was away may never open: start afresh.
  private onOnline = () => {
    if (this.ended) return;
    const socket = this.socket;
    if (socket && socket.readyState !== SOCKET_OPEN) {
      this.socket = null;
      detachAndClose(socket);
      this.retryNow();
    } else if (this.retryTimer) {
      this.retryNow();
    }
  };

  private onFocus = () => {
    if (!this.ended && this.retryTimer) this.retryNow();
  };

  private retryNow(): void {
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    this.attempt = 0;
    void this.open();
  }

  private async start(): Promise<void> {
    if (this.ended) return;
    if (this.options.isOpen(this.noteId)) {
      this.end();
      return;
    }
    const store = this.options.queueStore?.(this.noteId) ?? new IdbQueueStore(queueDbName(this.options.uid, this.noteId));
    this.queue = new PendingQueue(store, (error) => reportStorageFailure('pending queue', error));
    await this.queue.load();
    if (this.ended) return;
    if (!this.queue.size) {
      this.end();
      return;
    }
    reportPending(this, this.queue.size);
    void this.open();
  }

  private async open(): Promise<void> {
    if (this.ended || this.socket) return;
    const token = await this.options.getToken(false);
    if (this.ended) return;
    if (!token) {
      this.retry();
      return;
    }
    // A client id of its own: the service sees one more short-lived client of this user.
    const clientId = crypto.getRandomValues(new Uint32Array(1))[0] >>> 1;
    const socket = (this.options.createSocket ?? ((u: string) => new WebSocket(u) as SocketLike))(
      noteSocketUrl(this.noteId, token, clientId, this.options.baseUrl));
    socket.binaryType = 'arraybuffer';
    this.socket = socket;
    const connection = ++this.connection;
    setTimeout(() => {
      if (socket === this.socket && socket.readyState !== SOCKET_OPEN) this.lost(socket, 1006);
    }, CONNECT_TIMEOUT_MS);
    socket.onmessage = (event) => {
      if (socket !== this.socket) return;
      if (typeof event.data === 'string') {
        const msg = parseControl(event.data);
        if (msg?.t === 'ack' && typeof msg.seq === 'number') this.acked(msg.seq, connection);
        else if (msg?.t === 'err') this.lost(socket, 1000);  // left to the note's own provider next time it opens
        return;
      }
      const bytes = event.data instanceof ArrayBuffer ? new Uint8Array(event.data) : null;
      if (bytes && decodeFrame(bytes).kind === 'sync-step1') {
        for (const row of this.queue!.all()) {
          socket.send(encodeUpdateSeq(row.seq, row.blob));
          this.queue!.markSent(row.seq, connection);
        }
      }
    };
    socket.onclose = (event) => {
      if (socket === this.socket) this.lost(socket, event?.code ?? 1006);
    };
    socket.onerror = () => {};
  }

  private acked(seq: number, connection: number): void {
    this.queue!.ack(seq, connection);
    this.attempt = 0;
    reportPending(this, this.queue!.size);
    if (!this.queue!.size) this.end();
  }

  /** The socket is gone: try again later unless the service will never take the note from here. */
  private lost(socket: SocketLike, code: number): void {
    detachAndClose(socket);
    this.socket = null;
    if (code === CLOSE.REVOKED || code === CLOSE.GONE || code === CLOSE.NOT_FOUND || code === 1000) {
      this.end();
      return;
    }
    this.retry();
  }

  private retry(): void {
    if (this.ended) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      void this.open();
    }, reconnectDelay(this.attempt));
    this.attempt += 1;
  }

  /** Stops (drained, or giving way to the note's own provider); rows left stay in the outbox. */
  end(): void {
    if (this.ended) return;
    this.ended = true;
    if (this.retryTimer) clearTimeout(this.retryTimer);
    if (typeof window !== 'undefined') {
      window.removeEventListener('online', this.onOnline);
      window.removeEventListener('focus', this.onFocus);
    }
    const socket = this.socket;
    this.socket = null;
    detachAndClose(socket, 1000, 'client');
    reportPending(this, 0);
    this.leadership?.release();
    this.leadership = null;
    this.finish();
  }
}

/** The drains of one user in this page, by note. */
export class OutboxDrains {
  private readonly drains = new Map<string, NoteDrain>();

  constructor(private readonly options: DrainOptions) {}

  /** Drains the note's outbox unless it is open here or already being drained. */
  drain(noteId: string): void {
    if (this.drains.has(noteId) || this.options.isOpen(noteId)) return;
    const drain = new NoteDrain(noteId, this.options);
    this.drains.set(noteId, drain);
    void drain.done.then(() => {
      if (this.drains.get(noteId) === drain) this.drains.delete(noteId);
    });
  }

  /** Every outbox of the user on the device. */
  async drainAll(): Promise<void> {
    let names: string[];
    try {
      names = (await indexedDB.databases()).map((d) => d.name ?? '');
    } catch {
      return;
    }
    const prefix = outboxDbPrefix(this.options.uid);
    for (const name of names) if (name.startsWith(prefix)) this.drain(name.slice(prefix.length));
  }

  /** The note opened here: its provider takes over. */
  giveWay(noteId: string): void {
    this.drains.get(noteId)?.end();
    this.drains.delete(noteId);
  }

  stop(): void {
    for (const drain of this.drains.values()) drain.end();
    this.drains.clear();
  }
}

// Notes open in this page, by user, and each user's drains.
const openNotes = new Map<string, number>();
const drainsByUser = new Map<string, OutboxDrains>();
const openKey = (uid: string, noteId: string) => `${uid}\n${noteId}`;

/** The user's drains in this page, made on first use. */
export function drainsFor(uid: string): OutboxDrains {
  let drains = drainsByUser.get(uid);
  if (!drains) {
    drains = new OutboxDrains({ uid, getToken: getIdToken, isOpen: (noteId) => (openNotes.get(openKey(uid, noteId)) ?? 0) > 0 });
    drainsByUser.set(uid, drains);
  }
  return drains;
}

/** A note's provider started: it sends the note's rows itself. */
export function noteOpened(uid: string, noteId: string): void {
  const key = openKey(uid, noteId);
  openNotes.set(key, (openNotes.get(key) ?? 0) + 1);
  drainsFor(uid).giveWay(noteId);
}

/** A note's provider ended; rows it left are drained. */
export function noteClosed(uid: string, noteId: string, rowsLeft: boolean): void {
  const key = openKey(uid, noteId);
  const left = (openNotes.get(key) ?? 1) - 1;
  if (left > 0) openNotes.set(key, left);
  else openNotes.delete(key);
  if (rowsLeft) drainsFor(uid).drain(noteId);
}
