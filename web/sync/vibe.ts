// The stored form of a workspace's look, validated before use: anything that
// does not pass reads as no vibe.
export interface VibeAccentHue {
  h: number;
}

export interface VibeTune {
  fontUi?: string;
  fontEditor?: string;
  fontMono?: string;
  accent?: string | VibeAccentHue;
  radius?: number;
  texture?: string;
  textureStrength?: number;
}

export interface VibeRecord {
  v: 1;
  preset: string;
  tune?: VibeTune;
}

const SLUG = /^[a-z0-9-]{1,32}$/;
export const isSlug = (value: unknown): value is string => typeof value === 'string' && SLUG.test(value);
const isFiniteNumber = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Validates a parsed value; gives the cleaned record or null. */
export function validateVibe(value: unknown): VibeRecord | null {
  if (!isObject(value) || value.v !== 1 || !isSlug(value.preset)) return null;
  const out: VibeRecord = { v: 1, preset: value.preset };
  if (isObject(value.tune)) {
    const t = value.tune;
    const tune: VibeTune = {};
    for (const key of ['fontUi', 'fontEditor', 'fontMono'] as const) {
      if (isSlug(t[key])) tune[key] = t[key];
    }
    if (isSlug(t.accent)) tune.accent = t.accent;
    else if (isObject(t.accent) && isFiniteNumber(t.accent.h)) {
      tune.accent = { ...t.accent, h: Math.round(((t.accent.h % 360) + 360) % 360) };
    }
    if (isFiniteNumber(t.radius)) tune.radius = Math.min(32, Math.max(0, Math.round(t.radius * 2) / 2));
    if (isSlug(t.texture)) tune.texture = t.texture;
    if (isFiniteNumber(t.textureStrength)) {
      tune.textureStrength = Math.round(Math.min(1, Math.max(0, t.textureStrength)) * 100) / 100;
    }
    if (Object.keys(tune).length) out.tune = tune;
  }
  return out;
}

/** Parses stored JSON text (or null) into a vibe record or null. */
export function parseVibe(text: string | null | undefined): VibeRecord | null {
  if (typeof text !== 'string') return null;
  try {
    return validateVibe(JSON.parse(text));
  } catch {
    return null;
  }
}
