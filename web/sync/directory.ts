// The live note and folder directory of one workspace, kept by the service
// over the workspace socket. Operations apply optimistically and stay in
// flight, re-sent under the same id after every reconnection, until the
// service acknowledges or refuses them.
import { PONG, parseControl, workspaceSocketUrl } from './protocol';
import type { DirectoryFolder, DirectoryNote } from './records';
import { reconnectDelay } from './reconnect';
import { Heartbeat, SOCKET_OPEN, detachAndClose, type SocketLike } from './socket';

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

export class WorkspaceDirectory {
  private state: DirectoryState = { notes: [], folders: [], loaded: false };
  private readonly inflight = new Map<string, DirectoryOp>();
  private readonly listeners = new Set<() => void>();
  private socket: SocketLike | null = null;
  private attempt = 0;
  private destroyed = false;
  private opening = false;
  private readonly heartbeat = new Heartbeat(() => this.socket, () => this.onClose());
  private reconnectTimer: ReturnType<typeof setTimeout> | null = null;
  onWsMeta: ((vibe: string | null) => void) | null = null;

  constructor(
    private readonly baseUrl: string,
    readonly wsId: string,
    private readonly getToken: (force: boolean) => Promise<string | null | undefined>,
    private readonly createSocket: (url: string) => SocketLike = (url) => new WebSocket(url) as SocketLike,
  ) {}

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  getSnapshot = () => this.state;

  /** Operations sent and not yet acknowledged or refused, in sending order. */
  get pendingOps(): DirectoryOp[] {
    return [...this.inflight.values()];
  }

  private setState(next: DirectoryState): void {
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }

  async connect(): Promise<void> {
    if (this.destroyed || this.socket || this.opening) return;
    this.opening = true;
    let token: string | null | undefined;
    try {
      token = await this.getToken(false);
    } finally {
      this.opening = false;
    }
    if (this.destroyed || !token || this.socket) return;
    const socket = this.createSocket(workspaceSocketUrl(this.wsId, token, this.baseUrl));
    this.socket = socket;
    socket.onopen = () => {
      if (socket !== this.socket) return;
      this.attempt = 0;
      this.heartbeat.start();
      for (const [opId, op] of this.inflight) this.sendOp(opId, op);
    };
    socket.onmessage = (event) => {
      if (socket !== this.socket || typeof event.data !== 'string') return;
      this.onText(event.data);
    };
    socket.onclose = () => {
      if (socket !== this.socket) return;
      this.onClose();
    };
    socket.onerror = () => {};
  }

  send(op: DirectoryOp, optimistic?: (state: DirectoryState) => DirectoryState): string {
    const opId = crypto.randomUUID();
    this.inflight.set(opId, op);
    if (optimistic) this.setState(optimistic(this.state));
    this.sendOp(opId, op);
    return opId;
  }

  private sendOp(opId: string, op: DirectoryOp): void {
    if (this.socket?.readyState === SOCKET_OPEN) this.socket.send(JSON.stringify({ t: 'op', opId, op }));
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
        this.setState({ notes: asList(msg.notes), folders: asList(msg.folders), loaded: true });
        break;
      case 'delta':
        this.setState(applyDelta(this.state, msg));
        break;
      case 'wsMeta':
        this.onWsMeta?.(typeof msg.vibe === 'string' ? msg.vibe : null);
        break;
      case 'ack':
      case 'err':
        if (typeof msg.opId === 'string') this.inflight.delete(msg.opId);
        break;
      default:
        break;
    }
  }

  private onClose(): void {
    this.heartbeat.stop();
    this.socket = null;
    if (this.destroyed) return;
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.reconnectTimer = setTimeout(() => {
      this.reconnectTimer = null;
      void this.connect();
    }, reconnectDelay(this.attempt));
    this.attempt += 1;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.heartbeat.stop();
    if (this.reconnectTimer) clearTimeout(this.reconnectTimer);
    this.listeners.clear();
    const socket = this.socket;
    this.socket = null;
    detachAndClose(socket, 1000, 'client');
  }
}
