// Starting a Google sign-in: a popup on the web (a full-page redirect when
// popups cannot open), the system browser inside the desktop app.
import { GoogleAuthProvider, signInWithCredential, signInWithPopup, signInWithRedirect } from 'firebase/auth';
import { isVelvo } from '../desktop/bridge';
import { shareOrigin } from '../paths';
import { acceptSignInDeepLink, beginDesktopSignIn } from './desktopHandoff';
import { FIREBASE_NOT_CONFIGURED, getFirebaseAuth } from './firebase';

export const NO_SHARE_ORIGIN =
  'The desktop app needs SITE_PUBLIC_SHARE_ORIGIN (the web app\'s URL) baked in at build time to sign in.';

const QUIET_POPUP_CODES = new Set(['auth/popup-closed-by-user', 'auth/cancelled-popup-request']);
const REDIRECT_POPUP_CODES = new Set(['auth/popup-blocked', 'auth/operation-not-supported-in-this-environment']);

export const errorCode = (error: unknown): string | null =>
  typeof error === 'object' && error !== null && typeof (error as { code?: unknown }).code === 'string'
    ? (error as { code: string }).code
    : null;

export const isPopupDismissed = (error: unknown) => QUIET_POPUP_CODES.has(errorCode(error) ?? '');

export async function signInWithGoogle(): Promise<void> {
  const auth = getFirebaseAuth();
  if (!auth) throw new Error(FIREBASE_NOT_CONFIGURED);
  if (isVelvo) {
    await startDesktopSignIn();
    return;
  }
  const provider = new GoogleAuthProvider();
  try {
    await signInWithPopup(auth, provider);
  } catch (error) {
    const code = errorCode(error) ?? '';
    if (QUIET_POPUP_CODES.has(code)) return;
    if (REDIRECT_POPUP_CODES.has(code)) {
      await signInWithRedirect(auth, provider);
      return;
    }
    throw error;
  }
}

/** Opens the web deployment's hand-off page in the system browser with a fresh state. */
export async function startDesktopSignIn(): Promise<void> {
  const origin = shareOrigin();
  if (!origin || origin.startsWith('velvo:')) throw new Error(NO_SHARE_ORIGIN);
  const { state } = beginDesktopSignIn();
  const { openUrl } = await import('../desktop/opener');
  await openUrl(`${origin}/desktop-auth/?state=${state}`);
}

/**
 * Signs in with the token of a delivered deep link when it matches the
 * pending hand-off. Anything else is ignored without a message.
 */
export async function acceptDeepLink(url: string, onError: (message: string) => void): Promise<void> {
  const idToken = acceptSignInDeepLink(url);
  if (idToken === null) return;
  const auth = getFirebaseAuth();
  if (!auth) return;
  try {
    await signInWithCredential(auth, GoogleAuthProvider.credential(idToken));
  } catch (error) {
    const message = error instanceof Error && error.message ? error.message : '';
    onError(message || 'Please try again.');
  }
}
