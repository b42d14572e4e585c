// Test doubles for the sync client: an in-memory outbox store and a socket
// whose far end the test plays.
import * as Y from 'yjs';
import type { OutboxRow, QueueStore } from './outbox';
import { decodeFrame, encodeSyncStep1, type Frame } from './protocol';
import type { SocketLike } from './socket';

export class MemoryQueueStore implements QueueStore {
  rows = new Map<number, OutboxRow>();
  failWrites = false;

  async load() {
    return [...this.rows.values()].sort((a, b) => a.seq - b.seq).map((r) => ({ ...r, sentOn: 0 }));
  }
  async put(row: OutboxRow) {
    if (this.failWrites) throw new Error('disk full');
    if (this.rows.has(row.seq)) throw new Error(`row ${row.seq} exists`);
    this.rows.set(row.seq, { ...row, sentOn: 0 });
  }
  async remove(seqs: number[]) {
    for (const s of seqs) this.rows.delete(s);
  }
  async clear() {
    this.rows.clear();
  }
}

export class FakeSocket implements SocketLike {
  static made: FakeSocket[] = [];
  binaryType: BinaryType = 'blob';
  readyState = 0;
  onopen: ((ev: Event) => unknown) | null = null;
  onmessage: ((ev: MessageEvent) => unknown) | null = null;
  onclose: ((ev: CloseEvent) => unknown) | null = null;
  onerror: ((ev: Event) => unknown) | null = null;
  sent: Array<string | Uint8Array> = [];
  closedWith: { code?: number; reason?: string } | null = null;
  /** Answer every "ping" with "pong", as a live service does. */
  autoPong = false;

  constructor(readonly url: string) {
    FakeSocket.made.push(this);
  }

  send(data: string | ArrayBufferLike | Uint8Array) {
    this.sent.push(typeof data === 'string' ? data : new Uint8Array(data as ArrayBuffer));
    if (this.autoPong && data === 'ping') queueMicrotask(() => this.receive('pong'));
  }
  close(code?: number, reason?: string) {
    this.closedWith = { code, reason };
    this.readyState = 3;
  }

  // The service's side.
  open() {
    this.readyState = 1;
    this.onopen?.(new Event('open'));
  }
  receive(data: string | Uint8Array) {
    this.onmessage?.({ data: typeof data === 'string' ? data : data.slice().buffer } as MessageEvent);
  }
  serverClose(code: number) {
    this.readyState = 3;
    this.onclose?.({ code } as CloseEvent);
  }
  /** Opens and plays the service's sync step 1 with the state of `serverDoc`. */
  handshake(serverDoc = new Y.Doc()) {
    this.open();
    this.receive(encodeSyncStep1(Y.encodeStateVector(serverDoc)));
  }
  frames(): Frame[] {
    return this.sent.filter((d): d is Uint8Array => typeof d !== 'string').map((d) => decodeFrame(d));
  }
  updateSeqs(): Array<Extract<Frame, { kind: 'update-seq' }>> {
    return this.frames().filter((f): f is Extract<Frame, { kind: 'update-seq' }> => f.kind === 'update-seq');
  }
}

/** The Web Locks API within one page: exclusive locks granted in request order. */
export class FakeLocks {
  private readonly queues = new Map<string, Array<() => void>>();
  private readonly held = new Set<string>();

  request(name: string, options: { signal?: AbortSignal }, callback: () => unknown): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const grant = () => {
        this.held.add(name);
        void Promise.resolve(callback()).finally(() => {
          this.held.delete(name);
          resolve(undefined);
          this.queues.get(name)?.shift()?.();
        });
      };
      options.signal?.addEventListener('abort', () => {
        const queue = this.queues.get(name) ?? [];
        const i = queue.indexOf(grant);
        if (i >= 0) {
          queue.splice(i, 1);
          reject(new DOMException('aborted', 'AbortError'));
        }
      });
      if (!this.held.has(name)) grant();
      else this.queues.set(name, [...(this.queues.get(name) ?? []), grant]);
    });
  }
}

/** BroadcastChannels of one name within one test: every other member hears a message. */
export function tabChannels(count: number) {
  const members = Array.from({ length: count }, () => ({
    onmessage: null as ((event: MessageEvent) => unknown) | null,
    postMessage(message: Uint8Array) {
      for (const other of members) if (other !== this) queueMicrotask(() => other.onmessage?.({ data: message } as MessageEvent));
    },
    close() {},
  }));
  return members;
}
