import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { afterEach, expect, test, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: Object.assign(vi.fn(), { error: (...args: unknown[]) => toastError(...args) }) }));

// The test environment has no SITE_PUBLIC_FIREBASE_* settings: sign-in is off.
const { AuthProvider, useAuth } = await import('./AuthProvider');
const { GoogleSignInButton, NOT_CONFIGURED_TEXT, NOT_CONFIGURED_TITLE } = await import('./GoogleSignInButton');

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

test('without a Firebase configuration: signed out, and the button says what is missing', async () => {
  let auth: ReturnType<typeof useAuth> | null = null;
  function Probe() {
    auth = useAuth();
    return null;
  }
  const host = document.createElement('div');
  root = createRoot(host);
  await act(async () => root!.render(
    <MemoryRouter><AuthProvider><Probe /><GoogleSignInButton /></AuthProvider></MemoryRouter>,
  ));
  expect(auth).toMatchObject({ status: 'signed-out', account: null, configured: false });
  await expect(auth!.signInWithGoogle()).rejects.toThrow(
    'Firebase is not configured — add the SITE_PUBLIC_FIREBASE_* variables to .env.local.',
  );
  const button = host.querySelector('button')!;
  expect(button.textContent).toBe('Continue with Google');
  await act(async () => button.click());
  expect(toastError).toHaveBeenCalledWith(NOT_CONFIGURED_TITLE, { description: NOT_CONFIGURED_TEXT });
});

test('useAuth outside the provider fails with its message', async () => {
  const errors: unknown[] = [];
  function Catch() {
    try {
      useAuth();
    } catch (error) {
      errors.push(error);
    }
    return null;
  }
  root = createRoot(document.createElement('div'));
  await act(async () => root!.render(<Catch />));
  expect(String(errors[0])).toContain('useAuth must be used within an AuthProvider');
});
