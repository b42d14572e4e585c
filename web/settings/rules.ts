// The settings pages' pure rules: the invite address check, how a vibe choice
// becomes the stored vibe, and the captions under the look controls.
import type { VibeRecord, VibeTune } from '../sync/vibe';

export const INVITE_ADDRESS_ERROR = "That doesn't look like an email address";

const ADDRESS_SHAPE = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The address as it is invited (trimmed, lower case), or null when it has no address's shape. */
export function inviteAddress(typed: string): string | null {
  const address = typed.trim().toLowerCase();
  return ADDRESS_SHAPE.test(address) ? address : null;
}

/** A tune key set to null goes back to the preset's own value. */
export type TuneChange = { [K in keyof VibeTune]?: VibeTune[K] | null };
export type VibeChoice = { preset: string } | { tune: TuneChange };

/**
 * The vibe to store after a choice. A new preset keeps the current tune; a tune
 * change merges into it, drops what is now unset and keeps the preset (without
 * a workspace vibe, the one the user sees). `tune` is left out when empty.
 */
export function nextVibe(current: VibeRecord | null, seenPreset: string, choice: VibeChoice): VibeRecord {
  const preset = 'preset' in choice ? choice.preset : current?.preset ?? seenPreset;
  const merged: Record<string, unknown> = { ...(current?.tune ?? {}) };
  if ('tune' in choice) {
    for (const [key, value] of Object.entries(choice.tune)) {
      if (value === null || value === undefined) delete merged[key];
      else merged[key] = value;
    }
  }
  const out: VibeRecord = { v: 1, preset };
  if (Object.keys(merged).length > 0) out.tune = merged as VibeTune;
  return out;
}

export const DEFAULT_HUE = 280;

export function workspaceAccentCaption(accent: VibeTune['accent'], slidingHue: number | null, accentLabel?: string): string {
  if (slidingHue !== null) return `hue ${slidingHue}° — release to save`;
  if (typeof accent === 'string') return (accentLabel ?? accent).toLowerCase();
  if (accent && typeof accent === 'object') return `custom hue ${accent.h}°`;
  return 'vibe default — every member\'s links, caret and keywords';
}

export const cornerCaption = (radius: number | undefined) =>
  radius === undefined ? "the preset's own roundness" : `${radius}px corners, everywhere`;

export function textureCaption(texture: string | undefined): string {
  if (texture === undefined) return "the preset's own — grain on Paper, scanlines on Cyber, dots on Pop";
  if (texture === 'none') return 'flat, no overlay';
  return `${texture}, over everything, faint`;
}
