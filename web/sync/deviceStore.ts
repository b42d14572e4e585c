// What the sync client keeps on the device for one user besides note content:
// the directory operations not yet answered by the service, the last known
// directory of each workspace and the workspace list (so the app opens
// offline), and note changes the service refused, kept aside.
import { openDB, type DBSchema, type IDBPDatabase } from 'idb';
import type { DirectoryOp } from './directory';
import type { DirectoryFolder, DirectoryNote, DirectoryWorkspace } from './records';
import { reportStorageFailure } from './status';

export const deviceStoreName = (uid: string) => `memoquay-sync:${uid}`;

export interface StoredOp {
  opId: string;
  wsId: string;
  op: DirectoryOp;
  /** Milliseconds when made; orders the operations and dates an optimistic record. */
  at: number;
  /** Orders operations made within the same millisecond. */
  order: number;
}

export interface StoredDirectory {
  wsId: string;
  notes: DirectoryNote[];
  folders: DirectoryFolder[];
  at: number;
}

export interface RefusedRow {
  noteId: string;
  seq: number;
  blob: Uint8Array;
  code: string;
  at: number;
}

interface DeviceSchema extends DBSchema {
  ops: { key: string; value: StoredOp };
  directories: { key: string; value: StoredDirectory };
  workspaces: { key: string; value: { key: string; list: DirectoryWorkspace[]; at: number } };
  refused: { key: number; value: RefusedRow };
}

/**
 * One IndexedDB database per user. Every call reports a failure to `onError`
 * and resolves (reads give nothing), so that callers carry on from memory.
 */
export class DeviceStore {
  private opening: Promise<IDBPDatabase<DeviceSchema>> | null = null;
  /** Shut for good (signing out): nothing is read or written any more, so nothing makes the database again. */
  private shut = false;

  constructor(readonly uid: string, private readonly onError: (error: unknown) => void) {}

  private open(): Promise<IDBPDatabase<DeviceSchema>> {
    this.opening ??= openDB<DeviceSchema>(deviceStoreName(this.uid), 1, {
      upgrade(db) {
        db.createObjectStore('ops', { keyPath: 'opId' });
        db.createObjectStore('directories', { keyPath: 'wsId' });
        db.createObjectStore('workspaces', { keyPath: 'key' });
        db.createObjectStore('refused', { autoIncrement: true });
      },
      blocked: () => {},
      terminated: () => {
        this.opening = null;
      },
    }).then((db) => {
      // Let sign-out delete the database while this page still has it open.
      db.onversionchange = () => {
        db.close();
        this.opening = null;
      };
      return db;
    }).catch((error: unknown) => {
      this.opening = null;
      throw error;
    });
    return this.opening;
  }

  private async run<T>(fallback: T, work: (db: IDBPDatabase<DeviceSchema>) => Promise<T>): Promise<T> {
    if (this.shut) return fallback;
    try {
      return await work(await this.open());
    } catch (error) {
      this.onError(error);
      return fallback;
    }
  }

  /** Gives false when the operation could not be stored. */
  putOp(op: StoredOp): Promise<boolean> {
    return this.run(false, async (db) => {
      await db.put('ops', op);
      return true;
    });
  }

  removeOp(opId: string): Promise<void> {
    return this.run(undefined, (db) => db.delete('ops', opId));
  }

  /** The workspace's stored operations in the order they were made; null when unreadable. */
  opsFor(wsId: string): Promise<StoredOp[] | null> {
    return this.run(null, async (db) => (await db.getAll('ops'))
      .filter((o) => o.wsId === wsId)
      .sort((a, b) => a.at - b.at || a.order - b.order));
  }

  saveDirectory(dir: StoredDirectory): Promise<void> {
    return this.run(undefined, async (db) => {
      await db.put('directories', dir);
    });
  }

  loadDirectory(wsId: string): Promise<StoredDirectory | null> {
    return this.run(null, async (db) => (await db.get('directories', wsId)) ?? null);
  }

  saveWorkspaces(list: DirectoryWorkspace[]): Promise<void> {
    return this.run(undefined, async (db) => {
      await db.put('workspaces', { key: 'list', list, at: Date.now() });
    });
  }

  loadWorkspaces(): Promise<DirectoryWorkspace[] | null> {
    return this.run(null, async (db) => (await db.get('workspaces', 'list'))?.list ?? null);
  }

  setAside(row: RefusedRow): Promise<void> {
    return this.run(undefined, async (db) => {
      await db.add('refused', row);
    });
  }

  refused(): Promise<RefusedRow[]> {
    return this.run([], (db) => db.getAll('refused'));
  }

  close(): void {
    void this.opening?.then((db) => db.close(), () => {});
    this.opening = null;
  }

  /** Closes the database and refuses every later use (the user's data is being removed). */
  shutForGood(): void {
    this.shut = true;
    this.close();
  }
}

const stores = new Map<string, DeviceStore>();

/** The user's store in this page, made on first use; failures raise the storage warning. */
export function deviceStoreFor(uid: string): DeviceStore {
  let store = stores.get(uid);
  if (!store) {
    store = new DeviceStore(uid, (error) => reportStorageFailure('device storage', error));
    stores.set(uid, store);
  }
  return store;
}
