// One cached snapshot of the six theme inputs, shared by every reader. A
// storage event, a change of the colour-scheme preference or a write through
// the setters clears it and notifies the subscribers.
import {
  ACCENT_STORAGE_KEY, CONTRAST_STORAGE_KEY, MODE_STORAGE_KEY, VIBE_STORAGE_KEY, WS_VIBE_CACHE_KEY,
} from './tables';

export interface ThemeInputs {
  mode: string | null;
  accent: string | null;
  contrast: string | null;
  vibe: string | null;
  wsJson: string | null;
  prefersLight: boolean;
}

const THEME_KEYS = [MODE_STORAGE_KEY, ACCENT_STORAGE_KEY, CONTRAST_STORAGE_KEY, VIBE_STORAGE_KEY, WS_VIBE_CACHE_KEY];

/** What pre-rendering sees: nothing stored and a dark preference. */
export const SERVER_INPUTS: ThemeInputs = {
  mode: null, accent: null, contrast: null, vibe: null, wsJson: null, prefersLight: false,
};

const LIGHT_QUERY = '(prefers-color-scheme: light)';

function readKey(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/** Writes or removes a key; a storage that throws is ignored. */
export function writeKey(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // The look falls back to what the markup gives.
  }
}

function prefersLight(): boolean {
  try {
    return window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

let snapshot: ThemeInputs | null = null;
const listeners = new Set<() => void>();
let detach: (() => void) | null = null;

export function getThemeInputs(): ThemeInputs {
  if (!snapshot) {
    snapshot = {
      mode: readKey(MODE_STORAGE_KEY),
      accent: readKey(ACCENT_STORAGE_KEY),
      contrast: readKey(CONTRAST_STORAGE_KEY),
      vibe: readKey(VIBE_STORAGE_KEY),
      wsJson: readKey(WS_VIBE_CACHE_KEY),
      prefersLight: prefersLight(),
    };
  }
  return snapshot;
}

export const getServerThemeInputs = () => SERVER_INPUTS;

export function invalidateThemeInputs(): void {
  snapshot = null;
  for (const listener of [...listeners]) listener();
}

function attach(): () => void {
  const onStorage = (event: StorageEvent) => {
    if (event.key === null || THEME_KEYS.includes(event.key)) invalidateThemeInputs();
  };
  window.addEventListener('storage', onStorage);
  let media: MediaQueryList | null = null;
  try {
    media = window.matchMedia(LIGHT_QUERY);
    media.addEventListener('change', invalidateThemeInputs);
  } catch {
    media = null;
  }
  return () => {
    window.removeEventListener('storage', onStorage);
    media?.removeEventListener('change', invalidateThemeInputs);
  };
}

export function subscribeThemeInputs(listener: () => void): () => void {
  listeners.add(listener);
  if (!detach) detach = attach();
  return () => {
    listeners.delete(listener);
    if (listeners.size === 0 && detach) {
      detach();
      detach = null;
    }
  };
}
