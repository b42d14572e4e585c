import { onAuthStateChanged, signOut as firebaseSignOut } from 'firebase/auth';
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { toast } from 'sonner';
import { isVelvo } from '../desktop/bridge';
import { accountFromUser, type Account } from './account';
import { getFirebaseAuth, isFirebaseConfigured } from './firebase';
import { acceptDeepLink, signInWithGoogle } from './googleSignIn';
import { writeSessionHint } from './session';
import { signInHooks } from './signInHooks';

export type AuthStatus = 'loading' | 'signed-in' | 'signed-out';

export interface AuthState {
  status: AuthStatus;
  account: Account | null;
  configured: boolean;
  signInWithGoogle(): Promise<void>;
  /** Firebase's sign-out alone; the interface signs out through the sync client's clean sign-out. */
  signOut(): Promise<void>;
}

const AuthContext = createContext<AuthState | null>(null);

export const SIGN_IN_FAILED = 'Could not sign in';

async function signOutOfFirebase(): Promise<void> {
  const auth = getFirebaseAuth();
  if (auth) await firebaseSignOut(auth);
}

// Both subscriptions live for the life of the page, once, whatever mounts and
// unmounts the provider (StrictMode mounts it twice).
let deepLinksStarted = false;

function listenForDeepLinks(): void {
  if (!isVelvo || deepLinksStarted) return;
  deepLinksStarted = true;
  const showFailure = (description: string) => toast.error(SIGN_IN_FAILED, { description });
  import('../desktop/deepLink')
    .then(({ onOpenUrl }) => onOpenUrl((urls) => {
      for (const url of urls) void acceptDeepLink(url, showFailure);
    }))
    .catch((error: unknown) => console.error('[desktop] deep links unavailable', error));
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<AuthStatus>(isFirebaseConfigured ? 'loading' : 'signed-out');
  const [account, setAccount] = useState<Account | null>(null);

  useEffect(() => {
    listenForDeepLinks();
    const auth = getFirebaseAuth();
    if (!auth) return;
    return onAuthStateChanged(auth, (user) => {
      const next = user ? accountFromUser(user) : null;
      writeSessionHint(next !== null);
      setAccount((prev) => (sameAccount(prev, next) ? prev : next));
      setStatus(next ? 'signed-in' : 'signed-out');
      signInHooks().accountChanged(next);
      if (next) {
        signInHooks().upsertMyProfile(next).catch((error: unknown) => console.warn('[sync] profile update failed', error));
      }
    });
  }, []);

  const value = useMemo<AuthState>(() => ({
    status, account, configured: isFirebaseConfigured, signInWithGoogle, signOut: signOutOfFirebase,
  }), [status, account]);

  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

const sameAccount = (a: Account | null, b: Account | null) =>
  a === b || (!!a && !!b && a.uid === b.uid && a.name === b.name && a.email === b.email && a.photoURL === b.photoURL);

export function useAuth(): AuthState {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within an AuthProvider');
  return value;
}
