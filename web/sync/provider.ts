// The network provider of one open note: batches local changes into outbox rows,
// sends them over the note socket and drains the outbox by acknowledgements;
// applies remote updates; relays presence; reconnects by itself. Tabs of the
// same note pass their changes to each other, so the one holding the note's
// connection sends everyone's.
import type { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { AwarenessBridge } from './awarenessBridge';
import { deviceStoreFor } from './deviceStore';
import { noteClosed, noteOpened } from './drain';
import { deletionsKnown, diffCarries } from './firstDiff';
import { whenNoteCreated } from './directory';
import { IdbQueueStore, PendingQueue, queueDbName, type OutboxRow, type QueueStore } from './outbox';
import {
  CLOSE, DRAW_FLUSH_IDLE_MS, DRAW_FLUSH_MAX_MS, FLUSH_IDLE_MS, FLUSH_MAX_MS, PONG, UPDATE_MAX_BYTES,
  VISIBILITY_HIDE_MS, decodeFrame, encodeAwareness, encodeSyncStep1, encodeUpdateSeq, noteSocketUrl, parseControl,
} from './protocol';
import type { PresencePeer } from './records';
import { claimLeadership, isLikelyDeploy, noteLockName, reconnectDelay, stormDelay, type Leadership } from './reconnect';
import { CONNECT_TIMEOUT_MS, Heartbeat, SOCKET_OPEN, detachAndClose, type SocketLike } from './socket';
import {
  clearPresenceRoster, reportChannel, reportDocFull, reportPending, reportSetAside, reportStorageFailure,
  setPresenceRoster,
} from './status';


export type Phase = 'idle' | 'connecting' | 'syncing' | 'live' | 'offline' | 'denied' | 'destroyed';

export interface ProviderOptions {
  baseUrl?: string;
  noteId: string;
  uid: string;
  kind: 'note' | 'draw' | 'todo';
  canWrite: boolean;
  ignoreOrigins?: unknown[];
  getToken: (force: boolean) => Promise<string | null | undefined>;
  awareness?: Awareness | null;
  queueStore?: QueueStore;
  createSocket?: (url: string) => SocketLike;
  onPhase?: (phase: Phase) => void;
  onDocFull?: (frozen: boolean) => void;
  /** Where a change the service refuses is kept; by default the user's device store. */
  setAside?: (row: { noteId: string; seq: number; blob: Uint8Array; code: string; at: number }) => Promise<void>;
  /** Whether a note unknown to the service is still being created; by default the directory's answer. */
  whenCreated?: (noteId: string) => Promise<boolean> | null;
  /** Passes changes between tabs of the same note; by default a BroadcastChannel. */
  tabChannel?: TabChannel | null;
  /**
   * Whether rows left unacknowledged when the note closes are sent on by a
   * drain of their own; by default when the outbox is the device's.
   */
  drainOnClose?: boolean;
}

/** The part of a BroadcastChannel the provider uses. */
export interface TabChannel {
  postMessage(message: Uint8Array): void;
  onmessage: ((event: MessageEvent) => unknown) | null;
  close(): void;
}

const liveProviders = new Set<DurableObjectProvider>();

/** Flushes every open note at once ("Force sync now", sign-out). */
export function flushAllNow(): void {
  for (const provider of liveProviders) provider.flushNow();
}

export class DurableObjectProvider {
  readonly providerType = 'memoquay-do';
  phase: Phase = 'idle';
  role: 'editor' | 'viewer';
  synced = false;
  readonly whenSynced: Promise<void>;
  attempt = 0;
  connectionId = 0;
  connectedAt = 0;
  openedOnce = false;
  isLeader = false;
  frozen = false;
  readonly peers = new Map<number, PresencePeer>();

  private resolveSynced!: () => void;
  private pending: Uint8Array[] = [];
  private readonly queue: PendingQueue;
  private socket: SocketLike | null = null;
  private bridge: AwarenessBridge | null = null;
  private leadership: Leadership | null = null;
  // Outbox writes in flight: the lock is released only after they land, so
  // the next holder reads every row.
  private writes: Promise<unknown> = Promise.resolve();
  private readonly tabs: TabChannel | null;
  private readonly drainOnClose: boolean;
  /** Origin of changes that came from another tab of this note. */
  private readonly fromTab = { tab: true };
  private listeningToDoc = false;
  private sentFirstDiff = false;
  private firstDiffToCheck: Uint8Array | null = null;
  private destroyed = false;
  private syncedListeners = new Set<(synced: boolean) => void>();
  private idleTimer: ReturnType<typeof setTimeout> | null = null;
  private maxTimer: ReturnType<typeof setTimeout> | null = null;
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  // A silent socket is dropped and its loss handled like an abnormal closure.
  private readonly heartbeat = new Heartbeat(() => this.socket, () => this.onClose(1006));
  private hideTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly idleMs: number;
  private readonly maxMs: number;

  constructor(readonly doc: Y.Doc, private readonly options: ProviderOptions) {
    this.role = options.canWrite ? 'editor' : 'viewer';
    this.whenSynced = new Promise((resolve) => {
      this.resolveSynced = resolve;
    });
    const store = options.queueStore ?? new IdbQueueStore(queueDbName(options.uid, options.noteId));
    this.queue = new PendingQueue(store, (error) => reportStorageFailure('pending queue', error));
    this.drainOnClose = options.drainOnClose ?? !options.queueStore;
    this.tabs = options.tabChannel !== undefined ? options.tabChannel
      : typeof BroadcastChannel !== 'undefined' ? new BroadcastChannel(noteLockName(options.uid, options.noteId)) as TabChannel
        : null;
    const draw = options.kind === 'draw';
    this.idleMs = draw ? DRAW_FLUSH_IDLE_MS : FLUSH_IDLE_MS;
    this.maxMs = draw ? DRAW_FLUSH_MAX_MS : FLUSH_MAX_MS;
  }

  /** Rows the service has not acknowledged yet (for tests and diagnostics). */
  get outbox() {
    return this.queue.all();
  }

  async connect(): Promise<void> {
    if (this.phase !== 'idle' || this.destroyed) return;
    liveProviders.add(this);
    if (this.drainOnClose) noteOpened(this.options.uid, this.options.noteId);
    this.setPhase('connecting');
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onVisibility);
    if (typeof window !== 'undefined') {
      window.addEventListener('online', this.onOnline);
      window.addEventListener('focus', this.onFocus);
    }
    if (typeof window !== 'undefined') window.addEventListener('offline', this.onOffline);
    // Changes are captured from the start: a tab without the connection
    // passes them to the tab that holds it, the holder writes them as rows.
    this.listeningToDoc = true;
    this.doc.on('update', this.onDocUpdate);
    if (this.tabs) this.tabs.onmessage = this.onTabMessage;
    this.leadership = claimLeadership(
      noteLockName(this.options.uid, this.options.noteId),
      () => void this.lead(),
      () => {
        this.isLeader = false;
        this.closeSocket();
      },
    );
  }

  /** Holding the lock: read the outbox now (the previous holder's rows included), then connect. */
  private async lead(): Promise<void> {
    if (this.destroyed) return;
    await this.queue.load();
    if (this.destroyed) return;
    this.isLeader = true;
    this.reportUnsent();
    if (this.pending.length) this.flushNow();
    void this.openSocket();
  }

  /** This note's unsent changes, for the page's status. */
  private reportUnsent(): void {
    reportPending(this, this.destroyed ? 0 : this.queue.size + (this.pending.length ? 1 : 0));
  }

  subscribeSynced(listener: (synced: boolean) => void): () => void {
    this.syncedListeners.add(listener);
    return () => {
      this.syncedListeners.delete(listener);
    };
  }

  // --- socket ---------------------------------------------------------------

  private async openSocket(): Promise<void> {
    if (!this.isLeader || this.socket || this.destroyed) return;
    const token = await this.options.getToken(false);
    if (this.destroyed || this.socket || !this.isLeader) return;
    if (!token) {
      // No token now (offline with an expired one, say): try again later.
      this.setPhase('offline');
      this.scheduleReconnect(reconnectDelay(this.attempt));
      this.attempt += 1;
      return;
    }
    const url = noteSocketUrl(this.options.noteId, token, this.doc.clientID, this.options.baseUrl);
    this.setPhase('connecting');
    const socket = (this.options.createSocket ?? ((u: string) => new WebSocket(u) as SocketLike))(url);
    socket.binaryType = 'arraybuffer';
    this.connectionId += 1;
    this.socket = socket;
    this.watchOpening(socket);
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.connectedAt = Date.now();
      this.openedOnce = true;
      this.setPhase('syncing');
      this.heartbeat.start();
    };
    socket.onmessage = (event) => {
      if (socket !== this.socket) return;
      this.onMessage(event.data);
    };
    socket.onclose = (event) => {
      if (socket !== this.socket) return;
      this.onClose(event.code);
    };
    socket.onerror = () => {
      // The closure that follows is handled by onclose.
    };
  }

  /** A socket that neither opens nor fails (the network went away mid-handshake) is dropped after a while. */
  private watchOpening(socket: SocketLike): void {
    setTimeout(() => {
      if (socket !== this.socket || socket.readyState === SOCKET_OPEN) return;
      detachAndClose(socket);
      this.onClose(1006);
    }, CONNECT_TIMEOUT_MS);
  }

  private get socketOpen(): boolean {
    return !!this.socket && this.socket.readyState === SOCKET_OPEN;
  }

  private send(data: string | Uint8Array): void {
    if (this.socketOpen) this.socket!.send(data);
  }

  private closeSocket(code = 1000, reason = 'client'): void {
    const socket = this.socket;
    this.heartbeat.stop();
    this.socket = null;
    detachAndClose(socket, code, reason);
  }

  private onClose(code: number): void {
    this.heartbeat.stop();
    this.socket = null;
    if (this.destroyed) return;
    if (code === CLOSE.NOT_FOUND) {
      // A note made offline is unknown until its create reaches the service.
      const created = (this.options.whenCreated ?? whenNoteCreated)(this.options.noteId);
      if (created) {
        this.setPhase('connecting');
        void created.then((ok) => {
          if (this.destroyed) return;
          if (ok) this.scheduleReconnect(0);
          else this.setPhase('denied');
        });
        return;
      }
    }
    if (code === CLOSE.REVOKED || code === CLOSE.GONE || code === CLOSE.NOT_FOUND) {
      this.setPhase('denied');
      return;
    }
    if (code === CLOSE.TOKEN) {
      void this.options.getToken(true).then((token) => {
        if (this.destroyed) return;
        if (token) {
          this.scheduleReconnect(0);
        } else {
          this.setPhase('offline');
          this.scheduleReconnect(reconnectDelay(this.attempt));
          this.attempt += 1;
        }
      });
      return;
    }
    if (code === CLOSE.DEAD || code === CLOSE.RECYCLE) {
      this.scheduleReconnect(0);
      return;
    }
    this.setPhase('offline');
    const uptime = this.connectedAt ? Date.now() - this.connectedAt : 0;
    if (isLikelyDeploy(uptime, code)) {
      this.scheduleReconnect(stormDelay());
    } else {
      this.scheduleReconnect(reconnectDelay(this.attempt));
      this.attempt += 1;
    }
  }

  private scheduleReconnect(delay: number): void {
    if (!this.isLeader || this.destroyed) return;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.openSocket();
    }, delay);
  }

  // --- receiving ----------------------------------------------------------------

  private onMessage(data: unknown): void {
    if (typeof data === 'string') {
      if (data === PONG) {
        this.heartbeat.pong();
        return;
      }
      const msg = parseControl(data);
      if (msg) this.onControl(msg);
      return;
    }
    const bytes = data instanceof ArrayBuffer ? new Uint8Array(data) : data instanceof Uint8Array ? data : null;
    if (!bytes) return;
    const frame = decodeFrame(bytes);
    switch (frame.kind) {
      case 'sync-step1':
        void this.answerSyncStep1(frame.bytes);
        break;
      case 'sync-step2':
      case 'sync-update':
        if (frame.kind === 'sync-step2') this.checkFirstDiff(frame.bytes);
        try {
          Y.applyUpdate(this.doc, frame.bytes, this);
        } catch (error) {
          console.error('[sync] could not apply an update', error);
        }
        break;
      case 'awareness':
        this.bridge?.applyRemote(frame.bytes);
        break;
      default:
        break;
    }
  }

  private async answerSyncStep1(serviceStateVector: Uint8Array): Promise<void> {
    if (!this.socketOpen) return;
    const connection = this.connectionId;
    for (const row of this.queue.all()) {
      this.send(encodeUpdateSeq(row.seq, row.blob));
      this.queue.markSent(row.seq, connection);
    }
    this.send(encodeSyncStep1(Y.encodeStateVector(this.doc)));
    if (!this.sentFirstDiff && this.options.canWrite) {
      this.sentFirstDiff = true;
      // Whatever the cache has that the service lacks: edits from before this
      // session's first sync, or from a tab that did not hold the connection.
      // Nothing new is nothing to store; deletions wait for the service's answer.
      const diff = Y.encodeStateAsUpdate(this.doc, serviceStateVector);
      const carries = diffCarries(diff);
      if (carries === 'deletions') this.firstDiffToCheck = diff;
      if (carries === 'items') await this.sendFirstDiff(diff, connection);
    }
  }

  /** Sends the first diff's deletions unless the service's answer shows it has them all. */
  private checkFirstDiff(serviceUpdate: Uint8Array): void {
    const diff = this.firstDiffToCheck;
    this.firstDiffToCheck = null;
    if (diff && !deletionsKnown(diff, serviceUpdate)) void this.sendFirstDiff(diff, this.connectionId);
  }

  private async sendFirstDiff(diff: Uint8Array, connection: number): Promise<void> {
    const row = this.queue.append(diff);
    this.reportUnsent();
    await this.persist(row);
    if (this.socketOpen && connection === this.connectionId) {
      this.send(encodeUpdateSeq(row.seq, row.blob));
      this.queue.markSent(row.seq, connection);
    }
  }

  private onControl(msg: { t: string } & Record<string, unknown>): void {
    switch (msg.t) {
      case 'hello':
        if (msg.role === 'editor' || msg.role === 'viewer') this.role = msg.role;
        break;
      case 'synced':
        this.finishSync();
        break;
      case 'ack':
        if (typeof msg.seq === 'number') {
          this.queue.ack(msg.seq, this.connectionId);
          this.reportUnsent();
        }
        break;
      case 'err':
        if (msg.code === 'doc_full') {
          // The row stays on the device, unsent, until a compaction makes room.
          if (typeof msg.seq === 'number') this.queue.markSent(msg.seq, 0);
          if (!this.frozen) {
            this.frozen = true;
            this.options.onDocFull?.(true);
            reportDocFull(this.options.noteId, true);
          }
        } else {
          if (msg.code === 'viewer_write') this.role = 'viewer';
          if (typeof msg.seq === 'number') this.setAside(msg.seq, String(msg.code ?? 'refused'));
        }
        break;
      case 'compacted':
        if (this.frozen && typeof msg.docBytes === 'number' && msg.docBytes < UPDATE_MAX_BYTES) {
          this.frozen = false;
          this.options.onDocFull?.(false);
          reportDocFull(this.options.noteId, false);
          this.flushNow();
          this.sendUnsentRows();
        }
        break;
      case 'token_expired':
        void this.options.getToken(true).then((jwt) => {
          if (jwt && this.socketOpen) this.send(JSON.stringify({ t: 'token', jwt }));
        });
        break;
      case 'roster':
        this.peers.clear();
        for (const peer of Array.isArray(msg.peers) ? msg.peers : []) {
          if (isPeer(peer)) this.peers.set(peer.clientId, peer);
        }
        this.publishRoster();
        this.bridge?.setRoster([...this.peers.values()].map((p) => p.uid));
        this.bridge?.reannounce();
        break;
      case 'join':
        if (isPeer(msg.peer)) {
          this.peers.set(msg.peer.clientId, msg.peer);
          this.publishRoster();
          this.bridge?.onPeerJoin(msg.peer.uid);
        }
        break;
      case 'leave':
        if (typeof msg.clientId === 'number') {
          this.peers.delete(msg.clientId);
          this.publishRoster();
          this.bridge?.onPeerLeave(msg.clientId);
          this.bridge?.setRoster([...this.peers.values()].map((p) => p.uid));
        }
        break;
      default:
        break;
    }
  }

  /**
   * A row the service will never take (it cannot read it, or the user may no
   * longer write) leaves the outbox, so it neither blocks nor is dropped by a
   * later acknowledgement, and is kept aside on the device.
   */
  private setAside(seq: number, code: string): void {
    const row = this.queue.take(seq);
    if (!row) return;
    this.reportUnsent();
    console.error('[sync] the service refused a change; kept aside on this device', this.options.noteId, seq, code);
    reportSetAside();
    const keep = this.options.setAside
      ?? ((r) => deviceStoreFor(this.options.uid).setAside(r));
    void keep({ noteId: this.options.noteId, seq, blob: row.blob, code, at: Date.now() });
  }

  private sendUnsentRows(): void {
    if (!this.socketOpen) return;
    for (const row of this.queue.all()) {
      if (row.sentOn === this.connectionId) continue;
      this.send(encodeUpdateSeq(row.seq, row.blob));
      this.queue.markSent(row.seq, this.connectionId);
    }
  }

  private persist(row: OutboxRow): Promise<void> {
    const write = this.queue.persist(row);
    this.writes = Promise.all([this.writes, write]);
    return write;
  }

  private publishRoster(): void {
    setPresenceRoster([...this.peers.values()].map((p) => ({
      clientId: p.clientId, uid: p.uid, name: p.name, color: p.color,
      photoURL: p.photoURL ?? null, email: p.email ?? null,
    })));
  }

  private finishSync(): void {
    this.setPhase('live');
    this.attempt = 0;
    if (this.options.awareness && !this.bridge) {
      this.bridge = new AwarenessBridge(this.options.awareness, (u) => this.send(encodeAwareness(u)), this.options.uid);
      this.bridge.start();
      // The roster usually arrives before "synced", when there was no bridge
      // to hear it: without it the bridge would think itself alone and stay silent.
      this.bridge.setRoster([...this.peers.values()].map((p) => p.uid));
      this.bridge.reannounce();
    } else if (this.synced) {
      this.bridge?.reannounce();
    }
    if (this.synced) return;
    this.synced = true;
    this.resolveSynced();
    for (const listener of [...this.syncedListeners]) listener(true);
  }

  // --- local changes ----------------------------------------------------------

  private get mayWrite(): boolean {
    return this.options.canWrite && this.role !== 'viewer';
  }

  private onDocUpdate = (update: Uint8Array, origin: unknown) => {
    if (origin === this.fromTab || this.options.ignoreOrigins?.includes(origin)) return;
    // Other tabs of the note see the change at once: the service's changes
    // only the holder hears, local ones from every tab.
    if (origin !== this || this.isLeader) this.postToTabs(update);
    if (origin === this || !this.mayWrite) return;
    this.capture(update);
  };

  private onTabMessage = (event: MessageEvent) => {
    const data = event.data;
    if (!(data instanceof Uint8Array) || this.destroyed) return;
    try {
      Y.applyUpdate(this.doc, data, this.fromTab);
    } catch (error) {
      console.error('[sync] could not apply a change from another tab', error);
      return;
    }
    // The holder sends what other tabs typed.
    if (this.isLeader && this.mayWrite) this.capture(data);
  };

  private postToTabs(update: Uint8Array): void {
    try {
      this.tabs?.postMessage(update);
    } catch {
      // A closed channel: the other tabs read the cache when they take over.
    }
  }

  private capture(update: Uint8Array): void {
    const first = !this.pending.length;
    this.pending.push(update);
    if (first) this.reportUnsent();
    if (this.idleTimer) clearTimeout(this.idleTimer);
    this.idleTimer = setTimeout(() => this.flushNow(), this.idleMs);
    this.maxTimer ??= setTimeout(() => this.flushNow(), this.maxMs);
  }

  private takePending(): Uint8Array | null {
    if (!this.pending.length) return null;
    const merged = this.pending.length === 1 ? this.pending[0] : Y.mergeUpdates(this.pending);
    this.pending = [];
    return merged;
  }

  flushNow(): void {
    if (this.idleTimer) clearTimeout(this.idleTimer);
    if (this.maxTimer) clearTimeout(this.maxTimer);
    this.idleTimer = null;
    this.maxTimer = null;
    if (!this.pending.length) return;
    if (!this.isLeader) {
      // Another tab holds the note: it has these changes already and writes them.
      this.pending = [];
      this.reportUnsent();
      return;
    }
    const merged = this.takePending()!;
    const connection = this.connectionId;
    const row = this.queue.append(merged);
    this.reportUnsent();
    // A full note keeps its rows on the device, unsent, until it has room again.
    if (this.socketOpen && !this.frozen) {
      this.send(encodeUpdateSeq(row.seq, row.blob));
      this.queue.markSent(row.seq, connection);
    }
    // The row is in memory at once; writing it never delays the send.
    void this.persist(row);
  }

  // --- page events ------------------------------------------------------------

  private onVisibility = () => {
    if (document.visibilityState === 'hidden') {
      this.flushNow();
      if (this.hideTimer) clearTimeout(this.hideTimer);
      this.hideTimer = setTimeout(() => {
        this.hideTimer = null;
        this.closeSocket();
        if (!this.destroyed) this.setPhase('offline');
      }, VISIBILITY_HIDE_MS);
    } else {
      if (this.hideTimer) clearTimeout(this.hideTimer);
      this.hideTimer = null;
      if (this.isLeader && !this.socket) this.scheduleReconnect(0);
    }
  };

  // The socket may take a heartbeat to notice; the browser already knows.
  private onOffline = () => {
    if (!this.socket) return;
    this.closeSocket();
    this.setPhase('offline');
  };

  private onOnline = () => {
    if (!this.isLeader || this.destroyed) return;
    // A socket begun while the network was away may never open: start afresh.
    if (this.socket && !this.socketOpen) this.closeSocket();
    if (!this.socket) this.scheduleReconnect(0);
  };

  private onFocus = () => {
    if (this.isLeader && !this.socket && !this.destroyed) this.scheduleReconnect(0);
  };

  private setPhase(phase: Phase): void {
    this.phase = phase;
    reportChannel(phase === 'live');
    // Without the socket nothing says who is still there: show nobody rather than ghosts.
    if (phase !== 'live' && phase !== 'syncing') this.forgetPeers();
    this.options.onPhase?.(phase);
  }

  private forgetPeers(): void {
    if (this.peers.size > 0) {
      this.peers.clear();
      this.publishRoster();
    }
    this.bridge?.forgetPeers();
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    const connected = this.phase !== 'idle';
    liveProviders.delete(this);
    if (this.listeningToDoc) this.doc.off('update', this.onDocUpdate);
    for (const timer of [this.idleTimer, this.maxTimer, this.reconnectTimer, this.hideTimer]) {
      if (timer) clearTimeout(timer);
    }
    this.idleTimer = this.maxTimer = this.reconnectTimer = this.hideTimer = null;
    // Last changes still go out on this socket and stay in the outbox until acknowledged.
    const merged = this.isLeader ? this.takePending() : null;
    if (merged) {
      const row = this.queue.append(merged);
      if (this.socketOpen && !this.frozen) {
        this.send(encodeUpdateSeq(row.seq, row.blob));
        this.queue.markSent(row.seq, this.connectionId);
      }
      void this.persist(row);
    }
    this.pending = [];
    this.bridge?.stop();
    this.bridge = null;
    this.peers.clear();
    clearPresenceRoster();
    // The next holder reads the outbox when it gets the lock: only after the last rows are written.
    const leadership = this.leadership;
    this.leadership = null;
    void this.writes.finally(() => {
      leadership?.release();
      // Rows still unacknowledged are sent on by a drain, now that the note is let go.
      if (this.drainOnClose && connected) noteClosed(this.options.uid, this.options.noteId, this.queue.size > 0);
    });
    this.isLeader = false;
    this.closeSocket();
    if (this.tabs) {
      this.tabs.onmessage = null;
      this.tabs.close();
    }
    reportPending(this, 0);
    if (this.frozen) reportDocFull(this.options.noteId, false);
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.onVisibility);
    if (typeof window !== 'undefined') {
      window.removeEventListener('online', this.onOnline);
      window.removeEventListener('focus', this.onFocus);
    }
    if (typeof window !== 'undefined') window.removeEventListener('offline', this.onOffline);
    this.setPhase('destroyed');
    for (const listener of [...this.syncedListeners]) listener(false);
    this.syncedListeners.clear();
  }
}

function isPeer(value: unknown): value is PresencePeer {
  return !!value && typeof value === 'object' && typeof (value as PresencePeer).clientId === 'number'
    && typeof (value as PresencePeer).uid === 'string';
}

