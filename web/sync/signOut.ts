// Signing out: flush, ask when changes have not reached the service, then
// remove the user's local note data and start over at "/".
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
    if (hasPendingWrites() && !hooks.confirm(SIGN_OUT_QUESTION)) return false;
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
  if (uid) await deleteUserDatabases(uid);
  hooks.reload();
  return true;
}

async function deleteUserDatabases(uid: string): Promise<void> {
  let names: string[] = [];
  try {
    names = (await indexedDB.databases()).map((d) => d.name ?? '');
  } catch {
    return;
  }
  const prefixes = [docNamePrefix(uid), outboxDbPrefix(uid)];
  await Promise.all(names.filter((n) => prefixes.some((p) => n.startsWith(p))).map((name) =>
    new Promise<void>((resolve) => {
      const req = indexedDB.deleteDatabase(name);
      req.onsuccess = req.onerror = req.onblocked = () => resolve();
    })));
}
