// The desktop half of the sign-in hand-off: a pending record per page, the
// deep link the browser sends back, and the checks it must pass.

export const HANDOFF_TTL_MS = 600_000;
export const DEEP_LINK_SCHEME = 'scribbix';

export interface PendingDesktopSignIn {
  state: string;
  expires: number;
}

let pending: PendingDesktopSignIn | null = null;

function randomState(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

/** Starts a new hand-off, replacing any earlier one. */
export function beginDesktopSignIn(now = Date.now()): PendingDesktopSignIn {
  pending = { state: randomState(), expires: now + HANDOFF_TTL_MS };
  return pending;
}

export const pendingDesktopSignIn = (): PendingDesktopSignIn | null => pending;

export function clearPendingDesktopSignIn(): void {
  pending = null;
}

export function signInDeepLink(state: string, idToken: string): string {
  return `${DEEP_LINK_SCHEME}://auth?state=${encodeURIComponent(state)}&idToken=${encodeURIComponent(idToken)}`;
}

/** The state and token of a sign-in deep link, or null when the URL does not qualify. */
export function parseSignInDeepLink(url: string): { state: string; idToken: string } | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== `${DEEP_LINK_SCHEME}:`) return null;
  if (parsed.hostname !== 'auth' && !parsed.pathname.startsWith('auth')) return null;
  const state = parsed.searchParams.get('state');
  const idToken = parsed.searchParams.get('idToken');
  if (!state || !idToken) return null;
  return { state, idToken };
}

/**
 * Checks a delivered URL against the pending hand-off. Gives the Google ID
 * token once, for the matching, unexpired state; null for anything else.
 */
export function acceptSignInDeepLink(url: string, now = Date.now()): string | null {
  const link = parseSignInDeepLink(url);
  if (!link || !pending) return null;
  if (link.state !== pending.state || now > pending.expires) return null;
  pending = null;
  return link.idToken;
}
