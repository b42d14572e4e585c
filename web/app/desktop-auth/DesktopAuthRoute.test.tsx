import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const popup = vi.fn();
const credentialFromResult = vi.fn();
vi.mock('firebase/auth', () => ({
  signInWithPopup: (...args: unknown[]) => popup(...args),
  GoogleAuthProvider: Object.assign(function GoogleAuthProvider() {}, {
    credentialFromResult: (result: unknown) => credentialFromResult(result),
  }),
}));
vi.mock('../../frame/auth/firebase', () => ({ getFirebaseAuth: () => ({}), isFirebaseConfigured: true }));

const { DesktopAuthRoute, HANDOFF_DONE, HANDOFF_FAILED, HANDOFF_INTRO, NO_ID_TOKEN } = await import('./DesktopAuthRoute');

let root: Root;
let host: HTMLElement;
let assigned: string[];

beforeEach(() => {
  popup.mockReset();
  credentialFromResult.mockReset();
  assigned = [];
  // The page hands the token over by navigating; record the address instead.
  Object.defineProperty(window, 'location', {
    configurable: true,
    value: { ...window.location, set href(v: string) { assigned.push(v); }, get href() { return 'http://x/'; } },
  });
});

afterEach(async () => {
  await act(async () => root.unmount());
});

async function open(query: string) {
  host = document.createElement('div');
  root = createRoot(host);
  await act(async () => root.render(<MemoryRouter initialEntries={[`/desktop-auth/${query}`]}><DesktopAuthRoute /></MemoryRouter>));
}

const text = () => host.textContent ?? '';
const button = () => host.querySelector('button');
const press = async () => act(async () => button()!.click());

test('hands the Google ID token to the app and says so', async () => {
  popup.mockResolvedValue({ user: {} });
  credentialFromResult.mockReturnValue({ idToken: 'tok&en=1' });
  await open('?state=s%201');
  expect(text()).toContain(HANDOFF_INTRO);
  await press();
  expect(assigned).toEqual(['scribbix://auth?state=s%201&idToken=tok%26en%3D1']);
  expect(text()).toContain(HANDOFF_DONE);
});

test.each([
  ['no ID token', () => { popup.mockResolvedValue({}); credentialFromResult.mockReturnValue(null); }, NO_ID_TOKEN],
  ['a failure with a message', () => popup.mockRejectedValue(Object.assign(new Error('network down'), { code: 'auth/network-request-failed' })), 'network down'],
  ['a failure that is not an error', () => popup.mockRejectedValue('boom'), HANDOFF_FAILED],
])('%s shows the error and "Try again"', async (_case, arrange, message) => {
  arrange();
  await open('?state=s');
  await press();
  expect(host.querySelector('[role="alert"]')?.textContent).toBe(message);
  expect(button()?.textContent).toBe('Try again');
  expect(assigned).toEqual([]);
});

test('a closed popup returns to the start without a message', async () => {
  popup.mockRejectedValue(Object.assign(new Error('closed'), { code: 'auth/popup-closed-by-user' }));
  await open('?state=s');
  await press();
  expect(host.querySelector('[role="alert"]')).toBeNull();
  expect(button()?.textContent).toBe('Continue with Google');
  expect(button()?.disabled).toBe(false);
});
