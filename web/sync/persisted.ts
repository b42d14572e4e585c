// Preferences as JSON in local storage, shared by every reader in the page and
// kept in step across tabs.
import { useCallback, useRef, useSyncExternalStore } from 'react';

const lastText = new Map<string, string | null>();
const lastValue = new Map<string, unknown>();
const listeners = new Map<string, Set<() => void>>();
const ABSENT = Symbol('absent');

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

/** The parsed value under `key`, or ABSENT; re-parsed only when the text changed. */
function read(key: string): unknown {
  const text = storage()?.getItem(key) ?? null;
  if (lastText.has(key) && lastText.get(key) === text) return lastValue.get(key);
  let value: unknown = ABSENT;
  if (text !== null) {
    try {
      value = JSON.parse(text);
    } catch {
      value = ABSENT;
    }
  }
  lastText.set(key, text);
  lastValue.set(key, value);
  return value;
}

function notify(key: string | null): void {
  const keys = key === null ? [...listeners.keys()] : [key];
  for (const k of keys) for (const listener of [...(listeners.get(k) ?? [])]) listener();
}

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    // A null key means another tab cleared all of local storage.
    notify(event.key);
  });
}

export function readPersisted<T>(key: string): T | undefined {
  const value = read(key);
  return value === ABSENT ? undefined : (value as T);
}

export function writePersisted<T>(key: string, value: T): void {
  storage()?.setItem(key, JSON.stringify(value));
  notify(key);
}

export function usePersistedState<T>(key: string, fallback: T): [T, (next: T | ((prev: T) => T)) => void] {
  const fallbackRef = useRef(fallback);
  fallbackRef.current = fallback;
  const subscribe = useCallback((listener: () => void) => {
    let set = listeners.get(key);
    if (!set) listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }, [key]);
  const value = useSyncExternalStore(subscribe, () => read(key), () => ABSENT);
  const setter = useCallback((next: T | ((prev: T) => T)) => {
    const current = read(key);
    const base = current === ABSENT ? fallbackRef.current : (current as T);
    const resolved = typeof next === 'function' ? (next as (prev: T) => T)(base) : next;
    writePersisted(key, resolved);
  }, [key]);
  return [value === ABSENT ? fallback : (value as T), setter];
}
