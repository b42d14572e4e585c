// The outbox: merged local updates that the service has not acknowledged yet,
// one IndexedDB database per user and note. Only acknowledgements drain it.

export interface OutboxRow {
  seq: number;
  blob: Uint8Array;
  /** Connection the row was last sent on; 0 = not sent on the current one. Memory only. */
  sentOn: number;
}

export interface QueueStore {
  load(): Promise<OutboxRow[]>;
  put(row: OutboxRow): Promise<void>;
  remove(seqs: number[]): Promise<void>;
  clear(): Promise<void>;
}

export const queueDbName = (uid: string, noteId: string) => `memoquay-outbox:${uid}:${noteId}`;
export const outboxDbPrefix = (uid: string) => `memoquay-outbox:${uid}:`;
const STORE = 'pending';

function done(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('outbox transaction failed'));
    tx.onabort = () => reject(tx.error ?? new Error('outbox transaction aborted'));
  });
}

export class IdbQueueStore implements QueueStore {
  private opening: Promise<IDBDatabase> | null = null;

  constructor(readonly name: string) {}

  open(): Promise<IDBDatabase> {
    this.opening ??= new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(this.name, 1);
      req.onupgradeneeded = () => {
        if (!req.result.objectStoreNames.contains(STORE)) req.result.createObjectStore(STORE, { keyPath: 'seq' });
      };
      req.onsuccess = () => {
        const db = req.result;
        // Let sign-out delete the database while a tab still has it open.
        db.onversionchange = () => {
          db.close();
          this.opening = null;
        };
        resolve(db);
      };
      req.onerror = () => reject(req.error ?? new Error('outbox open failed'));
      req.onblocked = () => reject(new Error('outbox open blocked'));
    }).catch((error: unknown) => {
      this.opening = null;
      throw error;
    });
    return this.opening;
  }

  async load(): Promise<OutboxRow[]> {
    const db = await this.open();
    const tx = db.transaction(STORE, 'readonly');
    const req = tx.objectStore(STORE).getAll();
    await done(tx);
    const rows = (req.result as Array<{ seq: number; blob: Uint8Array | ArrayBuffer; sentOn?: number }>).map((r) => ({
      seq: r.seq,
      blob: r.blob instanceof Uint8Array ? r.blob : new Uint8Array(r.blob),
      sentOn: 0,
    }));
    return rows.sort((a, b) => a.seq - b.seq);
  }

  /** Writes a new row; a row already stored under that number is never replaced (the write fails). */
  async put(row: OutboxRow): Promise<void> {
    const db = await this.open();
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).add({ seq: row.seq, blob: row.blob, sentOn: 0 });
    await done(tx);
  }

  async remove(seqs: number[]): Promise<void> {
    if (!seqs.length) return;
    const db = await this.open();
    const tx = db.transaction(STORE, 'readwrite');
    const store = tx.objectStore(STORE);
    for (const seq of seqs) store.delete(seq);
    await done(tx);
  }

  async clear(): Promise<void> {
    const db = await this.open();
    const tx = db.transaction(STORE, 'readwrite');
    tx.objectStore(STORE).clear();
    await done(tx);
  }

  close(): void {
    void this.opening?.then((db) => db.close(), () => {});
    this.opening = null;
  }
}

/** The in-memory outbox over a store; store failures go to `onError`, memory stays right. */
export class PendingQueue {
  private rows: OutboxRow[] = [];
  private nextSeq = 1;

  constructor(
    private readonly store: QueueStore,
    private readonly onError: (error: unknown) => void,
  ) {}

  async load(): Promise<void> {
    try {
      const stored = await this.store.load();
      this.rows = stored.map((r) => ({ ...r, sentOn: 0 }));
    } catch (error) {
      this.onError(error);
      this.rows = [];
    }
    this.nextSeq = this.rows.length ? Math.max(...this.rows.map((r) => r.seq)) + 1 : 1;
  }

  append(blob: Uint8Array): OutboxRow {
    const row = { seq: this.nextSeq++, blob, sentOn: 0 };
    this.rows.push(row);
    return row;
  }

  async appendAndPersist(blob: Uint8Array): Promise<OutboxRow> {
    const row = this.append(blob);
    await this.persist(row);
    return row;
  }

  /** Writes a row that is already in memory; a failure goes to the callback. */
  async persist(row: OutboxRow): Promise<void> {
    try {
      await this.store.put(row);
    } catch (error) {
      this.onError(error);
    }
  }

  markSent(seq: number, connection: number): void {
    const row = this.rows.find((r) => r.seq === seq);
    if (row) row.sentOn = connection;
  }

  markAllSent(connection: number): void {
    for (const row of this.rows) row.sentOn = connection;
  }

  /** Drops the rows up to `seq` that were last sent on `connection`. */
  ack(seq: number, connection: number): void {
    const gone: number[] = [];
    this.rows = this.rows.filter((r) => {
      const acked = r.seq <= seq && r.sentOn === connection;
      if (acked) gone.push(r.seq);
      return !acked;
    });
    if (gone.length) this.store.remove(gone).catch(this.onError);
  }

  /** Takes one row out of the outbox, in memory at once and from the store afterwards. */
  take(seq: number): OutboxRow | null {
    const row = this.rows.find((r) => r.seq === seq);
    if (!row) return null;
    this.rows = this.rows.filter((r) => r !== row);
    this.store.remove([seq]).catch(this.onError);
    return row;
  }

  all(): OutboxRow[] {
    return this.rows.map((r) => ({ ...r }));
  }

  get size(): number {
    return this.rows.length;
  }

  clear(): void {
    this.rows = [];
    this.store.clear().catch(this.onError);
  }
}
