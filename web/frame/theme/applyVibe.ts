// Applies the stored theme inputs to the root element. The pre-paint boot
// script and ThemeProvider both run this, so it reads nothing but its
// arguments and imports nothing but types.
import type { Half, VibeTables } from './tables';

type Stored = string | null | undefined;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

const clamp = (value: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, value));

export function accentFromHue(h: number, half: Half): string {
  const hue = ((h % 360) + 360) % 360;
  return half === 'dark' ? `oklch(0.78 0.14 ${hue})` : `oklch(0.55 0.19 ${hue})`;
}

export function resolveBase(mode: Stored, prefersLight: boolean, table: VibeTables): Half {
  const m = mode ?? 'system';
  const old = Object.prototype.hasOwnProperty.call(table.legacy, m) ? table.legacy[m] : null;
  if (old) return old.base;
  if (m === 'light' || m === 'dark') return m;
  return prefersLight ? 'light' : 'dark';
}

/** The workspace vibe object of the cache text, or null (unparsable text counts as none). */
export function parseWsCache(wsJson: Stored): Record<string, unknown> | null {
  if (typeof wsJson !== 'string') return null;
  try {
    const parsed: unknown = JSON.parse(wsJson);
    return isObject(parsed) && isObject(parsed.vibe) ? parsed.vibe : null;
  } catch {
    return null;
  }
}

const legacyOf = (mode: Stored, table: VibeTables) =>
  typeof mode === 'string' && Object.prototype.hasOwnProperty.call(table.legacy, mode) ? table.legacy[mode] : null;

/** The `data-vibe` value (one of the attribute vibes) or null. */
export function resolveVibe(mode: Stored, vibe: Stored, ws: Record<string, unknown> | null, table: VibeTables): string | null {
  const known = (v: unknown): v is string => typeof v === 'string' && table.vibes.includes(v);
  if (ws) return known(ws.preset) ? ws.preset : null;
  if (vibe !== null && vibe !== undefined) return known(vibe) ? vibe : null;
  const old = legacyOf(mode, table);
  return old && known(old.vibe) ? old.vibe : null;
}

export function resolveContrast(mode: Stored, contrast: Stored, table: VibeTables): boolean {
  if (contrast !== null && contrast !== undefined) return contrast === 'high';
  return legacyOf(mode, table)?.contrast === true;
}

export function fontStack(id: unknown, table: VibeTables): string | null {
  if (typeof id !== 'string' || !Object.prototype.hasOwnProperty.call(table.fonts, id)) return null;
  return `var(--font-${id}), ${table.fb[table.fonts[id]]}`;
}

/** The accent of rule "personal, then tune id, then tune hue", or null for the vibe's own. */
export function resolveAccent(accent: Stored, tune: Record<string, unknown> | null, base: Half, table: VibeTables): string | null {
  const has = (id: unknown): id is string => typeof id === 'string' && Object.prototype.hasOwnProperty.call(table.accents, id);
  if (has(accent)) return table.accents[accent][base];
  const t = tune?.accent;
  if (has(t)) return table.accents[t][base];
  if (isObject(t) && isFiniteNumber(t.h)) return accentFromHue(t.h, base);
  return null;
}

export function applyVibe(
  root: HTMLElement,
  mode: Stored,
  accent: Stored,
  contrast: Stored,
  vibe: Stored,
  wsJson: Stored,
  prefersLight: boolean,
  table: VibeTables,
): void {
  const base = resolveBase(mode, prefersLight, table);
  root.classList.toggle('dark', base === 'dark');
  root.setAttribute('data-theme', base);
  root.style.setProperty('color-scheme', base);

  const ws = parseWsCache(wsJson);
  const vibeAttr = resolveVibe(mode, vibe, ws, table);
  if (vibeAttr) root.setAttribute('data-vibe', vibeAttr);
  else root.removeAttribute('data-vibe');

  if (resolveContrast(mode, contrast, table)) root.setAttribute('data-contrast', 'high');
  else root.removeAttribute('data-contrast');

  const tune = ws && isObject(ws.tune) ? ws.tune : null;
  const style = root.style;
  const setOrRemove = (name: string, value: string | null) => {
    if (value === null) style.removeProperty(name);
    else style.setProperty(name, value);
  };

  setOrRemove('--mq-font-ui', fontStack(tune?.fontUi, table));
  setOrRemove('--mq-font-editor', fontStack(tune?.fontEditor, table));
  setOrRemove('--mq-font-mono', fontStack(tune?.fontMono, table));

  const radius = tune?.radius;
  setOrRemove('--radius', isFiniteNumber(radius) ? `${clamp(radius, 0, 32)}px` : null);

  const texture = tune?.texture;
  if (typeof texture === 'string' && table.tex.includes(texture)) root.setAttribute('data-texture', texture);
  else root.removeAttribute('data-texture');

  const strength = tune?.textureStrength;
  setOrRemove('--mq-texture-strength', isFiniteNumber(strength) ? String(clamp(strength, 0, 1)) : null);

  setOrRemove('--mq-accent', resolveAccent(accent, tune, base, table));
}
