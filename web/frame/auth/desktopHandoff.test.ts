import { beforeEach, describe, expect, test } from 'vitest';
import {
  HANDOFF_TTL_MS, acceptSignInDeepLink, beginDesktopSignIn, clearPendingDesktopSignIn, parseSignInDeepLink,
  pendingDesktopSignIn, signInDeepLink,
} from './desktopHandoff';

beforeEach(() => clearPendingDesktopSignIn());

test('a new state is 32 lower-case hex digits and replaces the earlier one', () => {
  const first = beginDesktopSignIn(1000);
  expect(first.state).toMatch(/^[0-9a-f]{32}$/);
  expect(first.expires).toBe(1000 + HANDOFF_TTL_MS);
  const second = beginDesktopSignIn(2000);
  expect(second.state).not.toBe(first.state);
  expect(pendingDesktopSignIn()).toBe(second);
});

describe('parseSignInDeepLink', () => {
  test.each([
    ['the link the browser sends', 'scribbix://auth?state=s1&idToken=t1', { state: 's1', idToken: 't1' }],
    ['no slashes, "auth" as the path', 'scribbix:auth?state=s1&idToken=t1', { state: 's1', idToken: 't1' }],
    ['path beginning with "auth"', 'scribbix:auth/callback?state=s1&idToken=t1', { state: 's1', idToken: 't1' }],
    ['encoded values', signInDeepLink('a&b', 'x=y+z'), { state: 'a&b', idToken: 'x=y+z' }],
    ['wrong scheme', 'https://auth?state=s1&idToken=t1', null],
    ['other host, path not "auth"', 'scribbix://login/auth?state=s1&idToken=t1', null],
    ['missing token', 'scribbix://auth?state=s1', null],
    ['empty state', 'scribbix://auth?state=&idToken=t1', null],
    ['not a URL', 'auth?state=s1&idToken=t1', null],
  ])('%s', (_case, url, expected) => {
    expect(parseSignInDeepLink(url)).toEqual(expected);
  });
});

describe('acceptSignInDeepLink', () => {
  test('accepts the matching state once', () => {
    const { state } = beginDesktopSignIn(0);
    const url = signInDeepLink(state, 'google-token');
    expect(acceptSignInDeepLink(url, 5)).toBe('google-token');
    expect(acceptSignInDeepLink(url, 6)).toBeNull();
    expect(pendingDesktopSignIn()).toBeNull();
  });

  test('ignores a link without a pending sign-in (after a reload)', () => {
    expect(acceptSignInDeepLink(signInDeepLink('abc', 't'), 0)).toBeNull();
  });

  test('ignores a wrong state and keeps the pending one', () => {
    const { state } = beginDesktopSignIn(0);
    expect(acceptSignInDeepLink(signInDeepLink('0'.repeat(32), 't'), 1)).toBeNull();
    expect(acceptSignInDeepLink(signInDeepLink(state, 't'), 2)).toBe('t');
  });

  test('accepts at the expiry and ignores 1 ms later', () => {
    const { state } = beginDesktopSignIn(0);
    expect(acceptSignInDeepLink(signInDeepLink(state, 't'), HANDOFF_TTL_MS + 1)).toBeNull();
    // The expired record stays until replaced, and stays expired.
    expect(pendingDesktopSignIn()?.state).toBe(state);
    const fresh = beginDesktopSignIn(1000);
    expect(acceptSignInDeepLink(signInDeepLink(fresh.state, 't'), 1000 + HANDOFF_TTL_MS)).toBe('t');
  });

  test('a second sign-in makes the first one\'s link fail', () => {
    const first = beginDesktopSignIn(0);
    beginDesktopSignIn(1);
    expect(acceptSignInDeepLink(signInDeepLink(first.state, 't'), 2)).toBeNull();
  });

  test('malformed links are ignored without touching the pending sign-in', () => {
    const { state } = beginDesktopSignIn(0);
    expect(acceptSignInDeepLink(`https://auth?state=${state}&idToken=t`, 1)).toBeNull();
    expect(acceptSignInDeepLink(`scribbix://auth?state=${state}`, 1)).toBeNull();
    expect(pendingDesktopSignIn()?.state).toBe(state);
  });
});
