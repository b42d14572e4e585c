import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const popup = vi.fn();
const redirect = vi.fn();
const withCredential = vi.fn();
vi.mock('firebase/auth', () => ({
  signInWithPopup: (...args: unknown[]) => popup(...args),
  signInWithRedirect: (...args: unknown[]) => redirect(...args),
  signInWithCredential: (...args: unknown[]) => withCredential(...args),
  GoogleAuthProvider: Object.assign(function GoogleAuthProvider() {}, {
    credential: (idToken: string) => ({ providerId: 'google.com', idToken }),
  }),
}));
vi.mock('./firebase', () => ({
  getFirebaseAuth: () => ({ name: 'auth' }),
  FIREBASE_NOT_CONFIGURED: 'not configured',
}));

const opened: string[] = [];
vi.mock('../desktop/opener', () => ({ openUrl: async (url: string) => { opened.push(url); } }));

const fail = (code: string) => Object.assign(new Error(code), { code });

beforeEach(() => {
  vi.resetModules();
  popup.mockReset();
  redirect.mockReset();
  withCredential.mockReset();
  opened.length = 0;
});

afterEach(() => {
  delete (window as unknown as Record<string, unknown>).__VELVO__;
  vi.unstubAllEnvs();
});

describe('on the web', () => {
  test.each([
    ['closed by the user', 'auth/popup-closed-by-user', 'quiet'],
    ['cancelled', 'auth/cancelled-popup-request', 'quiet'],
    ['blocked', 'auth/popup-blocked', 'redirect'],
    ['unsupported here', 'auth/operation-not-supported-in-this-environment', 'redirect'],
    ['anything else', 'auth/network-request-failed', 'throws'],
  ])('a popup %s', async (_case, code, outcome) => {
    popup.mockRejectedValue(fail(code));
    const { signInWithGoogle } = await import('./googleSignIn');
    const result = signInWithGoogle();
    if (outcome === 'throws') await expect(result).rejects.toThrow(code);
    else await expect(result).resolves.toBeUndefined();
    expect(redirect).toHaveBeenCalledTimes(outcome === 'redirect' ? 1 : 0);
  });
});

describe('inside the desktop shell', () => {
  beforeEach(() => {
    (window as unknown as Record<string, unknown>).__VELVO__ = {};
  });

  test('opens the web deployment\'s hand-off page with a fresh state, and never a popup', async () => {
    vi.stubEnv('SITE_PUBLIC_SHARE_ORIGIN', 'https://notes.example.com/');
    const { signInWithGoogle } = await import('./googleSignIn');
    const { pendingDesktopSignIn } = await import('./desktopHandoff');
    await signInWithGoogle();
    expect(popup).not.toHaveBeenCalled();
    expect(opened).toEqual([`https://notes.example.com/desktop-auth/?state=${pendingDesktopSignIn()!.state}`]);
  });

  test.each([['no origin', ''], ['an origin of the shell itself', 'velvo://localhost']])('fails with %s', async (_case, origin) => {
    vi.stubEnv('SITE_PUBLIC_SHARE_ORIGIN', origin);
    const { signInWithGoogle, NO_SHARE_ORIGIN } = await import('./googleSignIn');
    await expect(signInWithGoogle()).rejects.toThrow(NO_SHARE_ORIGIN);
    expect(opened).toEqual([]);
  });

  test('a matching deep link signs in with a Google credential; a failure is reported once', async () => {
    const { acceptDeepLink } = await import('./googleSignIn');
    const { beginDesktopSignIn, signInDeepLink } = await import('./desktopHandoff');
    const errors: string[] = [];
    const { state } = beginDesktopSignIn();
    await acceptDeepLink(signInDeepLink(state, 'gtoken'), (m) => errors.push(m));
    expect(withCredential).toHaveBeenCalledWith({ name: 'auth' }, { providerId: 'google.com', idToken: 'gtoken' });

    withCredential.mockRejectedValueOnce(new Error('The token expired.')).mockRejectedValueOnce({});
    await acceptDeepLink(signInDeepLink(beginDesktopSignIn().state, 't'), (m) => errors.push(m));
    await acceptDeepLink(signInDeepLink(beginDesktopSignIn().state, 't'), (m) => errors.push(m));
    expect(errors).toEqual(['The token expired.', 'Please try again.']);
  });
});
