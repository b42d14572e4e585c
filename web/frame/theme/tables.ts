// The theme's fixed tables. `VIBE_TABLES` is the part the pre-paint boot
// script embeds, so it holds plain data only.

export const MODE_STORAGE_KEY = 'memoquay-mode';
export const ACCENT_STORAGE_KEY = 'memoquay-accent';
export const CONTRAST_STORAGE_KEY = 'memoquay-contrast';
export const VIBE_STORAGE_KEY = 'memoquay-vibe';
export const WS_VIBE_CACHE_KEY = 'memoquay-vibe-ws';
export const VIBES_NOTICE_KEY = 'memoquay-vibes-notice';

export const DEFAULT_MODE = 'system';
export const DEFAULT_ACCENT = 'auto';

export type Half = 'light' | 'dark';
export type Mode = 'system' | 'light' | 'dark';

export interface LegacyTheme {
  base: Half;
  vibe: string | null;
  contrast: boolean;
}

/** Stored names of the four fixed themes of older versions. */
export const legacy: Record<string, LegacyTheme> = {
  paper: { base: 'light', vibe: 'paper', contrast: false },
  dim: { base: 'dark', vibe: 'dusk', contrast: false },
  midnight: { base: 'dark', vibe: 'dusk', contrast: false },
  contrast: { base: 'dark', vibe: null, contrast: true },
};

export interface VibeInfo {
  id: string;
  label: string;
  caption: string;
  light: { surface: string; accent: string };
  dark: { surface: string; accent: string };
}

export const VIBES: readonly VibeInfo[] = [
  {
    id: 'draft', label: 'Draft', caption: 'the scribbix default — achromatic, unbothered',
    light: { surface: 'rgb(255,255,255)', accent: 'rgb(21,93,252)' },
    dark: { surface: 'rgb(37,37,40)', accent: 'rgb(143,198,255)' },
  },
  {
    id: 'paper', label: 'Paper', caption: 'warm ink on cream, notes read in serif',
    light: { surface: 'rgb(250,248,243)', accent: 'rgb(176,100,30)' },
    dark: { surface: 'rgb(42,37,30)', accent: 'rgb(224,155,84)' },
  },
  {
    id: 'suit', label: 'Suit', caption: 'cool slate, editorial serif, no nonsense',
    light: { surface: 'rgb(247,248,250)', accent: 'rgb(36,64,142)' },
    dark: { surface: 'rgb(30,36,46)', accent: 'rgb(157,180,236)' },
  },
  {
    id: 'cyber', label: 'Cyber', caption: 'phosphor on black, mono everywhere',
    light: { surface: 'rgb(242,247,240)', accent: 'rgb(11,122,62)' },
    dark: { surface: 'rgb(10,15,11)', accent: 'rgb(61,245,140)' },
  },
  {
    id: 'pop', label: 'Pop', caption: 'loud, chunky, sticker-ish',
    light: { surface: 'rgb(255,249,236)', accent: 'rgb(124,58,237)' },
    dark: { surface: 'rgb(37,28,51)', accent: 'rgb(196,165,255)' },
  },
  {
    id: 'dusk', label: 'Dusk', caption: 'deep blue-violet calm (was dim & midnight)',
    light: { surface: 'rgb(244,245,249)', accent: 'rgb(109,91,208)' },
    dark: { surface: 'rgb(27,30,43)', accent: 'rgb(167,139,250)' },
  },
  {
    id: 'zen', label: 'Zen', caption: 'near-mono, hairline, airy',
    light: { surface: 'rgb(252,252,252)', accent: 'rgb(107,114,128)' },
    dark: { surface: 'rgb(29,29,32)', accent: 'rgb(161,161,170)' },
  },
];

export const VIBE_IDS: readonly string[] = VIBES.map((v) => v.id);

/** The vibes selected by the `data-vibe` attribute; "draft" is the look without one. */
export const ATTRIBUTE_VIBES: readonly string[] = VIBE_IDS.filter((id) => id !== 'draft');

export interface AccentInfo {
  id: string;
  label: string;
  light: string;
  dark: string;
}

const accent = (id: string, light: string, dark: string): AccentInfo => ({
  id, label: id[0].toUpperCase() + id.slice(1), light, dark,
});

export const ACCENTS: readonly AccentInfo[] = [
  accent('blue', 'rgb(21,93,252)', 'rgb(143,198,255)'),
  accent('indigo', 'rgb(69,84,214)', 'rgb(158,168,255)'),
  accent('violet', 'rgb(124,64,232)', 'rgb(186,152,255)'),
  accent('pink', 'rgb(206,26,140)', 'rgb(255,146,206)'),
  accent('rose', 'rgb(231,0,11)', 'rgb(255,122,132)'),
  accent('orange', 'rgb(214,84,17)', 'rgb(255,151,89)'),
  accent('amber', 'rgb(190,130,0)', 'rgb(240,177,0)'),
  accent('lime', 'rgb(101,143,0)', 'rgb(173,222,74)'),
  accent('emerald', 'rgb(0,150,100)', 'rgb(0,188,125)'),
  accent('cyan', 'rgb(0,133,163)', 'rgb(64,206,236)'),
  accent('slate', 'rgb(83,94,110)', 'rgb(163,173,188)'),
];

export const MODE_OPTIONS: readonly { id: Mode; label: string; hint: string }[] = [
  { id: 'system', label: 'System', hint: 'follows your OS setting' },
  { id: 'light', label: 'Light', hint: "the vibe's bright half" },
  { id: 'dark', label: 'Dark', hint: "the vibe's dark half" },
];

export type FontClass = 'sans' | 'serif' | 'mono';

export const TUNE_FONTS: readonly { id: string; label: string; fallback: FontClass }[] = [
  { id: 'inter', label: 'Inter', fallback: 'sans' },
  { id: 'manrope', label: 'Manrope', fallback: 'sans' },
  { id: 'space-grotesk', label: 'Space Grotesk', fallback: 'sans' },
  { id: 'bricolage', label: 'Bricolage Grotesque', fallback: 'sans' },
  { id: 'lora', label: 'Lora', fallback: 'serif' },
  { id: 'source-serif', label: 'Source Serif 4', fallback: 'serif' },
  { id: 'ibm-plex-mono', label: 'IBM Plex Mono', fallback: 'mono' },
  { id: 'jetbrains', label: 'JetBrains Mono', fallback: 'mono' },
];

export const FONT_FALLBACKS: Record<FontClass, string> = {
  sans: 'ui-sans-serif, system-ui, sans-serif',
  serif: "Georgia, 'Times New Roman', serif",
  mono: 'ui-monospace, SFMono-Regular, monospace',
};

export const TEXTURES = ['none', 'grain', 'dots', 'grid', 'scanlines'] as const;
export type Texture = (typeof TEXTURES)[number];

/** The data the boot script and `applyVibe` work from. */
export interface VibeTables {
  legacy: Record<string, { base: Half; vibe: string | null; contrast: boolean }>;
  accents: Record<string, { light: string; dark: string }>;
  vibes: string[];
  fonts: Record<string, string>;
  fb: Record<string, string>;
  tex: string[];
}

const FONT_CLASS_LETTER: Record<FontClass, string> = { sans: 's', serif: 'r', mono: 'm' };

export const VIBE_TABLES: VibeTables = {
  legacy,
  accents: Object.fromEntries(ACCENTS.map((a) => [a.id, { light: a.light, dark: a.dark }])),
  vibes: [...ATTRIBUTE_VIBES],
  fonts: Object.fromEntries(TUNE_FONTS.map((f) => [f.id, FONT_CLASS_LETTER[f.fallback]])),
  fb: Object.fromEntries(Object.entries(FONT_FALLBACKS).map(([k, v]) => [FONT_CLASS_LETTER[k as FontClass], v])),
  tex: [...TEXTURES],
};
