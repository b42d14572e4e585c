// Hands the sync client what it needs from sign-in: ID tokens, the signed-in
// user, and the parts of a sign-out that belong to the sign-in module.
import { signOut } from 'firebase/auth';
import { getFirebaseAuth, getIdToken } from '../frame/auth/firebase';
import { removeSessionHint } from '../frame/auth/session';
import { setSignInHooks } from '../frame/auth/signInHooks';
import { setActiveWorkspaceSource } from '../frame/theme/activeWorkspace';
import { upsertMyProfile } from '../sync/profiles';
import { activeWorkspaceLook, setSyncAccount } from '../sync/repos';
import { setSignOutHooks } from '../sync/signOut';
import { setIdTokenGetter } from '../sync/token';

export function connectSyncClient(): void {
  setIdTokenGetter((force) => getIdToken(force));
  setSignInHooks({
    accountChanged: (account) => setSyncAccount(account ? { uid: account.uid, email: account.email || null } : null),
    upsertMyProfile,
  });
  setActiveWorkspaceSource(activeWorkspaceLook);
  setSignOutHooks({
    removeSessionHint,
    signOutOfFirebase: async () => {
      const auth = getFirebaseAuth();
      if (auth) await signOut(auth);
    },
  });
}
