import { describe, expect, test } from 'vitest';
import { accentFromHue, applyVibe } from './applyVibe';
import { VIBE_TABLES } from './tables';

interface Stored {
  mode?: string;
  accent?: string;
  contrast?: string;
  vibe?: string;
  ws?: string;
  prefersLight?: boolean;
}

const ws = (vibe: unknown) => JSON.stringify({ ws: 'w1', vibe });

function applied(stored: Stored, root = document.createElement('html')) {
  applyVibe(root, stored.mode, stored.accent, stored.contrast, stored.vibe, stored.ws, stored.prefersLight ?? false, VIBE_TABLES);
  const prop = (name: string) => root.style.getPropertyValue(name) || undefined;
  return {
    base: root.getAttribute('data-theme'),
    dark: root.classList.contains('dark'),
    scheme: prop('color-scheme'),
    vibe: root.getAttribute('data-vibe') ?? undefined,
    contrast: root.getAttribute('data-contrast') ?? undefined,
    texture: root.getAttribute('data-texture') ?? undefined,
    accent: prop('--mq-accent'),
    radius: prop('--radius'),
    strength: prop('--mq-texture-strength'),
    fontUi: prop('--mq-font-ui'),
    fontEditor: prop('--mq-font-editor'),
    fontMono: prop('--mq-font-mono'),
  };
}

describe('applyVibe', () => {
  test.each<[string, Stored, Partial<ReturnType<typeof applied>>]>([
    ['nothing stored follows a dark system', {}, { base: 'dark', dark: true, scheme: 'dark', vibe: undefined, contrast: undefined }],
    ['nothing stored follows a light system', { prefersLight: true }, { base: 'light', dark: false, scheme: 'light' }],
    ['explicit mode beats the system', { mode: 'dark', prefersLight: true }, { base: 'dark', dark: true }],
    ['unknown mode reads as system', { mode: 'sepia', prefersLight: true }, { base: 'light' }],
    ['legacy "dim" is dusk, dark', { mode: 'dim', prefersLight: true }, { base: 'dark', vibe: 'dusk', contrast: undefined }],
    ['legacy "midnight" is dusk, dark', { mode: 'midnight' }, { base: 'dark', vibe: 'dusk' }],
    ['legacy "paper" is paper, light', { mode: 'paper' }, { base: 'light', vibe: 'paper' }],
    ['legacy "contrast" is dark, no vibe, high contrast', { mode: 'contrast', prefersLight: true }, { base: 'dark', vibe: undefined, contrast: 'high' }],
    ['a stored contrast overrides the legacy one', { mode: 'contrast', contrast: 'off' }, { contrast: undefined }],
    ['contrast "high"', { contrast: 'high' }, { contrast: 'high' }],
    ['a stored personal vibe beats the legacy vibe', { mode: 'dim', vibe: 'pop' }, { vibe: 'pop' }],
    ['a stored "draft" sets no attribute, even with a legacy vibe', { mode: 'dim', vibe: 'draft' }, { vibe: undefined }],
    ['an unknown personal vibe sets none', { vibe: 'neon' }, { vibe: undefined }],
    ['workspace preset wins over the personal vibe', { vibe: 'paper', ws: ws({ v: 1, preset: 'cyber' }) }, { vibe: 'cyber' }],
    ['workspace "draft" sets no attribute, even with a personal vibe', { vibe: 'paper', ws: ws({ v: 1, preset: 'draft' }) }, { vibe: undefined }],
    ['workspace with an unknown preset does not consult the personal vibe', { vibe: 'paper', ws: ws({ v: 1, preset: 'x' }) }, { vibe: undefined }],
    ['workspace vibe null falls back to the personal vibe', { vibe: 'zen', ws: ws(null) }, { vibe: 'zen' }],
    ['unparsable cache counts as none', { vibe: 'zen', ws: '{nope' }, { vibe: 'zen', accent: undefined }],
    ['cache that is not an object counts as none', { vibe: 'zen', ws: '[1,2]' }, { vibe: 'zen' }],
    ['personal accent in the light half', { mode: 'light', accent: 'rose' }, { accent: 'rgb(231,0,11)' }],
    ['personal accent in the dark half', { mode: 'dark', accent: 'rose' }, { accent: 'rgb(255,122,132)' }],
    ['personal accent beats the tune accent', { mode: 'dark', accent: 'rose', ws: ws({ v: 1, preset: 'pop', tune: { accent: 'cyan' } }) }, { accent: 'rgb(255,122,132)' }],
    ['"auto" lets the tune accent show', { mode: 'light', accent: 'auto', ws: ws({ v: 1, preset: 'pop', tune: { accent: 'cyan' } }) }, { accent: 'rgb(0,133,163)' }],
    ['a tune hue accent', { mode: 'light', ws: ws({ v: 1, preset: 'pop', tune: { accent: { h: -30 } } }) }, { accent: 'oklch(0.55 0.19 330)' }],
    ['an unknown tune accent leaves the vibe its own', { ws: ws({ v: 1, preset: 'pop', tune: { accent: 'gold' } }) }, { accent: undefined }],
    ['a non-numeric hue leaves the vibe its own', { ws: ws({ v: 1, preset: 'pop', tune: { accent: { h: '90' } } }) }, { accent: undefined }],
    ['radius clamps high', { ws: ws({ v: 1, preset: 'zen', tune: { radius: 40 } }) }, { radius: '32px' }],
    ['radius clamps low', { ws: ws({ v: 1, preset: 'zen', tune: { radius: -3 } }) }, { radius: '0px' }],
    ['radius in range', { ws: ws({ v: 1, preset: 'zen', tune: { radius: 6.5 } }) }, { radius: '6.5px' }],
    ['a string radius is ignored', { ws: ws({ v: 1, preset: 'zen', tune: { radius: '8' } }) }, { radius: undefined }],
    ['texture and clamped strength', { ws: ws({ v: 1, preset: 'zen', tune: { texture: 'grid', textureStrength: 3 } }) }, { texture: 'grid', strength: '1' }],
    ['unknown texture is ignored', { ws: ws({ v: 1, preset: 'zen', tune: { texture: 'plaid', textureStrength: -1 } }) }, { texture: undefined, strength: '0' }],
    ['tune fonts resolve to their stacks', { ws: ws({ v: 1, preset: 'suit', tune: { fontUi: 'manrope', fontEditor: 'lora', fontMono: 'jetbrains' } }) }, {
      fontUi: 'var(--font-manrope), ui-sans-serif, system-ui, sans-serif',
      fontEditor: "var(--font-lora), Georgia, 'Times New Roman', serif",
      fontMono: 'var(--font-jetbrains), ui-monospace, SFMono-Regular, monospace',
    }],
    ['unknown fonts are ignored', { ws: ws({ v: 1, preset: 'suit', tune: { fontUi: 'comic-sans' } }) }, { fontUi: undefined }],
  ])('%s', (_name, stored, expected) => {
    expect(applied(stored)).toMatchObject(expected);
  });

  test('a second application removes what the first set', () => {
    const root = document.createElement('html');
    applied({ mode: 'dark', contrast: 'high', vibe: 'pop', ws: ws({ v: 1, preset: 'cyber', tune: { radius: 4, texture: 'dots', textureStrength: 0.3, fontUi: 'inter', accent: 'lime' } }) }, root);
    expect(applied({ mode: 'light' }, root)).toEqual({
      base: 'light', dark: false, scheme: 'light', vibe: undefined, contrast: undefined, texture: undefined,
      accent: undefined, radius: undefined, strength: undefined, fontUi: undefined, fontEditor: undefined, fontMono: undefined,
    });
  });
});

test.each([
  [0, 'dark', 'oklch(0.78 0.14 0)'],
  [360, 'light', 'oklch(0.55 0.19 0)'],
  [-30, 'dark', 'oklch(0.78 0.14 330)'],
  [725, 'light', 'oklch(0.55 0.19 5)'],
] as const)('accentFromHue(%s, %s)', (h, half, expected) => {
  expect(accentFromHue(h, half)).toBe(expected);
});
