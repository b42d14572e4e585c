// The provider keys of this browser: read once from their sealed form in local
// storage, then kept in the page's memory for every reader, re-read when
// another tab changes them. A key list found in clear (written before keys
// were sealed) is sealed on first read, which replaces the clear text.
import { useSyncExternalStore } from 'react';
import { writePersisted } from '../sync/persisted';
import { isSealed, onlyStrings, openKeys, sealKeys } from './keyVault';

export const AI_KEYS_KEY = 'memoquay-ai-keys';

export type KeyList = Record<string, string>;

interface State {
  keys: KeyList;
  /** Whether `keys` reflects what is stored (the first read has finished). */
  ready: boolean;
}

let state: State = { keys: {}, ready: false };
/** The stored text `state` was read from or written as; another text means another tab wrote. */
let knownText: string | null | undefined;
let loading: Promise<KeyList> | null = null;
let writing: Promise<void> = Promise.resolve();
/** A change made before the first read finished, waiting for it. */
let pending: Promise<void> = Promise.resolve();
const listeners = new Set<() => void>();

function storedText(): string | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage.getItem(AI_KEYS_KEY);
  } catch {
    return null;
  }
}

function publish(next: State): void {
  state = next;
  for (const listener of [...listeners]) listener();
}

async function readStored(text: string | null): Promise<KeyList> {
  let value: unknown;
  try {
    value = text === null ? undefined : JSON.parse(text);
  } catch {
    return {};
  }
  if (isSealed(value)) {
    try {
      return await openKeys(value);
    } catch {
      // Sealed by a key this browser no longer has: unreadable, so absent.
      return {};
    }
  }
  const plain = onlyStrings(value);
  if (text !== null && value !== undefined) await seal(plain);
  return plain;
}

/** Stores `keys` sealed. Without WebCrypto or IndexedDB nothing is stored and the keys live only in this page. */
async function seal(keys: KeyList): Promise<void> {
  let sealed;
  try {
    sealed = await sealKeys(keys);
  } catch {
    return;
  }
  knownText = JSON.stringify(sealed);
  writePersisted(AI_KEYS_KEY, sealed);
}

/** The provider keys, read (and, if found in clear, sealed) when the stored list changed. */
export function loadAiKeys(): Promise<KeyList> {
  const text = storedText();
  if (state.ready && text === knownText) return Promise.resolve(state.keys);
  if (loading) return loading;
  const run = (async () => {
    await writing;
    const current = storedText();
    if (state.ready && current === knownText) return state.keys;
    const before = knownText;
    const keys = await readStored(current);
    // Sealing a list found in clear has already recorded the text it wrote.
    if (knownText === before) knownText = current;
    publish({ keys, ready: true });
    return keys;
  })();
  loading = run;
  void run.finally(() => {
    if (loading === run) loading = null;
  });
  return run;
}

/** Remembers a provider's key as typed: at once for this page, sealed in storage soon after. */
export function setAiKey(providerId: string, key: string): void {
  const apply = () => {
    const keys = { ...state.keys, [providerId]: key };
    publish({ keys, ready: true });
    // Each write seals the newest list, so quick typing ends with the last text stored.
    writing = writing.then(() => seal(state.keys));
  };
  if (state.ready) apply();
  else pending = pending.then(() => loadAiKeys()).then(apply, apply);
}

/** Resolves once every change made so far is stored. */
export async function aiKeysStored(): Promise<void> {
  await pending;
  await writing;
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  void loadAiKeys();
  return () => listeners.delete(listener);
}

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key === null || event.key === AI_KEYS_KEY) void loadAiKeys();
  });
}

/** The keys for a view; empty until the first read has finished. */
export function useAiKeys(): State {
  return useSyncExternalStore(subscribe, () => state, () => state);
}

/** Whether some provider key is stored, as far as this page has read (false before the first read). */
export function someAiKeyKnown(): boolean {
  if (!state.ready) void loadAiKeys();
  return Object.values(state.keys).some((key) => key.trim() !== '');
}

/** Back to the state of a fresh page (tests). */
export function resetAiKeysForTests(): void {
  state = { keys: {}, ready: false };
  knownText = undefined;
  loading = null;
  writing = Promise.resolve();
  pending = Promise.resolve();
}
