import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react';
import { applyVibe, resolveBase, resolveContrast } from './applyVibe';
import { syncFavicon, watchFavicon } from './favicon';
import {
  ACCENT_STORAGE_KEY, CONTRAST_STORAGE_KEY, DEFAULT_ACCENT, MODE_STORAGE_KEY, VIBE_IDS, VIBE_STORAGE_KEY,
  VIBE_TABLES, WS_VIBE_CACHE_KEY, legacy, type Half, type Mode,
} from './tables';
import {
  getServerThemeInputs, getThemeInputs, invalidateThemeInputs, subscribeThemeInputs, writeKey, type ThemeInputs,
} from './themeStore';

export interface VibeState {
  mode: Mode;
  accent: string;
  vibe: string;
  contrast: boolean;
  theme: Half;
  setMode(mode: Mode): void;
  setAccent(accent: string): void;
  setContrast(on: boolean): void;
  toggleTheme(): void;
}

const VibeContext = createContext<VibeState | null>(null);

const useThemeInputs = () => useSyncExternalStore(subscribeThemeInputs, getThemeInputs, getServerThemeInputs);

const legacyOf = (mode: string | null) => (mode !== null && Object.hasOwn(legacy, mode) ? legacy[mode] : null);

/** The vibe the settings show: any of the seven, "draft" when nothing else applies. */
export function effectiveVibe(inputs: ThemeInputs): string {
  const old = legacyOf(inputs.mode);
  let ws: Record<string, unknown> | null = null;
  try {
    const parsed = inputs.wsJson === null ? null : JSON.parse(inputs.wsJson);
    if (parsed && typeof parsed === 'object' && parsed.vibe && typeof parsed.vibe === 'object' && !Array.isArray(parsed.vibe)) {
      ws = parsed.vibe;
    }
  } catch {
    ws = null;
  }
  if (ws) {
    if (typeof ws.preset === 'string' && VIBE_IDS.includes(ws.preset)) return ws.preset;
    if (ws.preset === undefined || ws.preset === null) return old?.vibe ?? 'draft';
    return 'draft';
  }
  if (inputs.vibe !== null && VIBE_IDS.includes(inputs.vibe)) return inputs.vibe;
  return old?.vibe ?? 'draft';
}

/** Stores the workspace vibe cache for the next first paint, only when it changed. */
export function setWorkspaceVibe(workspaceId: string, vibe: unknown): void {
  const text = JSON.stringify({ ws: workspaceId, vibe: vibe ?? null });
  let current: string | null = null;
  try {
    current = window.localStorage.getItem(WS_VIBE_CACHE_KEY);
  } catch {
    current = null;
  }
  if (current === text) return;
  writeKey(WS_VIBE_CACHE_KEY, text);
  invalidateThemeInputs();
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const inputs = useThemeInputs();

  useLayoutEffect(() => {
    // Read the stored values here, not the rendered ones: a hydrating render
    // carries the pre-render snapshot, and applying that would flash the
    // markup's default look over what the boot script painted.
    const current = getThemeInputs();
    applyVibe(document.documentElement, current.mode, current.accent, current.contrast, current.vibe, current.wsJson,
      current.prefersLight, VIBE_TABLES);
    syncFavicon();
  }, [inputs]);

  useEffect(() => watchFavicon(), []);

  const theme = resolveBase(inputs.mode, inputs.prefersLight, VIBE_TABLES);

  const setMode = useCallback((mode: Mode) => {
    const current = getThemeInputs();
    const old = legacyOf(current.mode);
    if (old) {
      // Keep what the old theme implied before its name is replaced.
      if (current.vibe === null && old.vibe && old.vibe !== 'draft') writeKey(VIBE_STORAGE_KEY, old.vibe);
      if (current.contrast === null && old.contrast) writeKey(CONTRAST_STORAGE_KEY, 'high');
    }
    writeKey(MODE_STORAGE_KEY, mode);
    invalidateThemeInputs();
  }, []);

  const setAccent = useCallback((accent: string) => {
    writeKey(ACCENT_STORAGE_KEY, accent === DEFAULT_ACCENT ? null : accent);
    invalidateThemeInputs();
  }, []);

  const setContrast = useCallback((on: boolean) => {
    writeKey(CONTRAST_STORAGE_KEY, on ? 'high' : 'off');
    invalidateThemeInputs();
  }, []);

  const toggleTheme = useCallback(() => {
    const current = getThemeInputs();
    setMode(resolveBase(current.mode, current.prefersLight, VIBE_TABLES) === 'dark' ? 'light' : 'dark');
  }, [setMode]);

  const value = useMemo<VibeState>(() => {
    const stored = inputs.mode ?? 'system';
    const mode: Mode = stored === 'system' || stored === 'light' || stored === 'dark' ? stored : theme;
    return {
      mode,
      accent: inputs.accent ?? DEFAULT_ACCENT,
      vibe: effectiveVibe(inputs),
      contrast: resolveContrast(inputs.mode, inputs.contrast, VIBE_TABLES),
      theme,
      setMode, setAccent, setContrast, toggleTheme,
    };
  }, [inputs, theme, setMode, setAccent, setContrast, toggleTheme]);

  return <VibeContext.Provider value={value}>{children}</VibeContext.Provider>;
}

export function useVibe(): VibeState {
  const value = useContext(VibeContext);
  if (!value) throw new Error('useVibe must be used within a ThemeProvider');
  return value;
}

export function useTheme(): Pick<VibeState, 'theme' | 'toggleTheme'> {
  const { theme, toggleTheme } = useVibe();
  return { theme, toggleTheme };
}

/** Changes whenever any theme input changes; for content painted outside the tokens. */
export function useVibeStamp(): string {
  useVibe();
  const i = useThemeInputs();
  return [i.mode, i.accent, i.contrast, i.vibe, i.wsJson, i.prefersLight ? 'light' : 'dark'].map(String).join('|');
}
