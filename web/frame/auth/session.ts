// The session hint lets the boot script send a returning user from "/" to
// "/notes/" before the landing page paints.

export const SESSION_HINT_KEY = 'memoquay-signed-in';

export function writeSessionHint(signedIn: boolean): void {
  try {
    if (signedIn) window.localStorage.setItem(SESSION_HINT_KEY, 'true');
    else window.localStorage.removeItem(SESSION_HINT_KEY);
  } catch {
    // Without storage the landing page simply shows first.
  }
}

export const removeSessionHint = () => writeSessionHint(false);
