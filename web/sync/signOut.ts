// Signing out: flush, ask when changes have not reached the service (counted
// over the whole device: every tab's and every note's outbox, the directory
// operations, changes kept aside), then remove the user's local note data and
// start over at "/".
import { deviceStoreFor, deviceStoreName } from './deviceStore';
import { outboxDbPrefix } from './outbox';
import { clearProfileCache } from './profiles';
import { flushAllNow } from './provider';
import { docNamePrefix } from './records';
import { hasPendingWrites } from './status';

export const SIGN_OUT_QUESTION =
  "Some changes haven't reached sync yet. Sign out anyway and discard them from this device?";

export interface SignOutHooks {
  /** Removes the session hint of the sign-in module. */
  removeSessionHint(): void;
  /** Signs out of Firebase Authentication when it is configured. */
  signOutOfFirebase(): Promise<void>;
  /** Loads "/" as a new page. */
  reload(): void;
  confirm(question: string): boolean;
}

let hooks: SignOutHooks = {
  removeSessionHint: () => localStorage.removeItem('memoquay-signed-in'),
  signOutOfFirebase: async () => {},
  reload: () => window.location.assign('/'),
  confirm: (q) => window.confirm(q),
};

/** The sign-in module hands in its parts once. */
export function setSignOutHooks(partial: Partial<SignOutHooks>): void {
  hooks = { ...hooks, ...partial };
}

export async function cleanSignOut(uid?: string | null): Promise<boolean> {
  if (uid) {
    flushAllNow();
    await new Promise((r) => setTimeout(r, 250));
    if ((hasPendingWrites() || (await unsentOnDevice(uid)) > 0) && !hooks.confirm(SIGN_OUT_QUESTION)) return false;
  }
  try {
    hooks.removeSessionHint();
  } catch {
    // Storage errors don't stop a sign-out.
  }
  clearProfileCache();
  try {
    await hooks.signOutOfFirebase();
  } catch {
    // Ignored: the local data goes regardless.
  }
  if (uid) {
    deviceStoreFor(uid).shutForGood();
    await deleteUserDatabases(uid);
  }
  hooks.reload();
  return true;
}

/** Opens an existing database without changing it; 'gone' when it no longer exists, null when it cannot be opened. */
function openExisting(name: string): Promise<IDBDatabase | 'gone' | null> {
  return new Promise((resolve) => {
    let gone = false;
    try {
      const req = indexedDB.open(name);
      req.onupgradeneeded = () => {
        gone = true;
        req.transaction?.abort();
      };
      req.onsuccess = () => resolve(req.result);
      req.onerror = req.onblocked = () => resolve(gone ? 'gone' : null);
    } catch {
      resolve(null);
    }
  });
}

function countRows(db: IDBDatabase, stores: string[]): Promise<number> {
  const present = stores.filter((s) => db.objectStoreNames.contains(s));
  if (!present.length) return Promise.resolve(0);
  return new Promise((resolve) => {
    let total = 0;
    const tx = db.transaction(present, 'readonly');
    for (const store of present) {
      const req = tx.objectStore(store).count();
      req.onsuccess = () => {
        total += req.result;
      };
    }
    tx.oncomplete = () => resolve(total);
    tx.onerror = tx.onabort = () => resolve(0);
  });
}

/**
 * Changes of this user that are on the device and not at the service: outbox
 * rows of every note (opened in this page or not, by any tab), directory
 * operations and changes the service refused. A database that cannot be read
 * counts as holding one.
 */
export async function unsentOnDevice(uid: string): Promise<number> {
  let names: string[];
  try {
    names = (await indexedDB.databases()).map((d) => d.name ?? '');
  } catch {
    return 0;
  }
  const counts = await Promise.all(names.map(async (name) => {
    const stores = name.startsWith(outboxDbPrefix(uid)) ? ['pending']
      : name === deviceStoreName(uid) ? ['ops', 'refused'] : null;
    if (!stores) return 0;
    const db = await openExisting(name);
    if (db === 'gone') return 0;
    if (!db) return 1;
    try {
      return await countRows(db, stores);
    } finally {
      db.close();
    }
  }));
  return counts.reduce((a, b) => a + b, 0);
}

async function deleteUserDatabases(uid: string): Promise<void> {
  let names: string[] = [];
  try {
    names = (await indexedDB.databases()).map((d) => d.name ?? '');
  } catch {
    return;
  }
  const prefixes = [docNamePrefix(uid), outboxDbPrefix(uid)];
  const mine = (n: string) => n === deviceStoreName(uid) || prefixes.some((p) => n.startsWith(p));
  await Promise.all(names.filter(mine).map((name) =>
    new Promise<void>((resolve) => {
      const req = indexedDB.deleteDatabase(name);
      req.onsuccess = req.onerror = req.onblocked = () => resolve();
    })));
}
