import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { effectiveVibe, setWorkspaceVibe, ThemeProvider, useVibe, type VibeState } from './ThemeProvider';
import { invalidateThemeInputs } from './themeStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let state: VibeState;

function Probe() {
  state = useVibe();
  return null;
}

async function mount() {
  invalidateThemeInputs();
  host = document.createElement('div');
  root = createRoot(host);
  await act(async () => root.render(<ThemeProvider><Probe /></ThemeProvider>));
}

const html = () => document.documentElement;

beforeEach(() => {
  localStorage.clear();
  document.head.innerHTML = '';
});

afterEach(async () => {
  await act(async () => root?.unmount());
});

describe('ThemeProvider', () => {
  test('old theme "dim" reads as dusk dark; choosing Light keeps dusk as the personal vibe', async () => {
    localStorage.setItem('memoquay-mode', 'dim');
    await mount();
    expect(state).toMatchObject({ mode: 'dark', theme: 'dark', vibe: 'dusk', contrast: false });
    expect(html().getAttribute('data-vibe')).toBe('dusk');

    await act(async () => state.setMode('light'));
    expect(localStorage.getItem('memoquay-vibe')).toBe('dusk');
    expect(localStorage.getItem('memoquay-mode')).toBe('light');
    expect(state).toMatchObject({ mode: 'light', theme: 'light', vibe: 'dusk' });
    expect(html().classList.contains('dark')).toBe(false);
    expect(html().getAttribute('data-vibe')).toBe('dusk');
  });

  test('old theme "contrast" keeps high contrast after any mode change', async () => {
    localStorage.setItem('memoquay-mode', 'contrast');
    await mount();
    expect(state).toMatchObject({ theme: 'dark', vibe: 'draft', contrast: true });
    await act(async () => state.setMode('system'));
    expect(localStorage.getItem('memoquay-contrast')).toBe('high');
    expect(localStorage.getItem('memoquay-vibe')).toBeNull();
    expect(html().getAttribute('data-contrast')).toBe('high');
  });

  test('accent, contrast and toggle write storage and re-apply', async () => {
    localStorage.setItem('memoquay-mode', 'light');
    await mount();
    await act(async () => state.setAccent('violet'));
    expect(html().style.getPropertyValue('--mq-accent')).toBe('rgb(124,64,232)');
    await act(async () => state.setAccent('auto'));
    expect(localStorage.getItem('memoquay-accent')).toBeNull();
    expect(html().style.getPropertyValue('--mq-accent')).toBe('');
    await act(async () => state.setContrast(false));
    expect(localStorage.getItem('memoquay-contrast')).toBe('off');
    await act(async () => state.toggleTheme());
    expect(localStorage.getItem('memoquay-mode')).toBe('dark');
    expect(state.theme).toBe('dark');
  });

  test('setWorkspaceVibe writes only a changed value and the provider follows', async () => {
    localStorage.setItem('memoquay-vibe', 'paper');
    await mount();
    expect(state.vibe).toBe('paper');
    await act(async () => setWorkspaceVibe('w1', { v: 1, preset: 'draft' }));
    expect(JSON.parse(localStorage.getItem('memoquay-vibe-ws')!)).toEqual({ ws: 'w1', vibe: { v: 1, preset: 'draft' } });
    expect(state.vibe).toBe('draft');
    expect(html().hasAttribute('data-vibe')).toBe(false);
    await act(async () => setWorkspaceVibe('w1', null));
    expect(state.vibe).toBe('paper');
  });

  test('another tab\'s change arrives through the storage event', async () => {
    await mount();
    localStorage.setItem('memoquay-vibe', 'cyber');
    await act(async () => { window.dispatchEvent(new StorageEvent('storage', { key: 'memoquay-vibe' })); });
    expect(state.vibe).toBe('cyber');
    expect(html().getAttribute('data-vibe')).toBe('cyber');
  });

  test('useVibe outside the provider fails with its message', async () => {
    host = document.createElement('div');
    root = createRoot(host);
    const errors: unknown[] = [];
    function Catch() {
      try {
        useVibe();
      } catch (error) {
        errors.push(error);
      }
      return null;
    }
    await act(async () => root.render(<Catch />));
    expect(String(errors[0])).toContain('useVibe must be used within a ThemeProvider');
  });
});

test.each([
  ['nothing stored', {}, 'draft'],
  ['a stored vibe', { vibe: 'suit' }, 'suit'],
  ['an unknown stored vibe', { vibe: 'neon' }, 'draft'],
  ['an old theme', { mode: 'midnight' }, 'dusk'],
  ['the stored vibe beats the old theme', { mode: 'dim', vibe: 'zen' }, 'zen'],
  ['a workspace preset, "draft" included', { vibe: 'paper', wsJson: JSON.stringify({ ws: 'w', vibe: { v: 1, preset: 'draft' } }) }, 'draft'],
  ['a workspace without a preset falls back to the old theme', { mode: 'dim', vibe: 'zen', wsJson: JSON.stringify({ ws: 'w', vibe: { v: 1 } }) }, 'dusk'],
  ['a workspace with an unknown preset', { vibe: 'zen', wsJson: JSON.stringify({ ws: 'w', vibe: { v: 1, preset: 'x' } }) }, 'draft'],
  ['an unparsable cache', { vibe: 'zen', wsJson: '{' }, 'zen'],
])('the vibe the settings show: %s', (_case, stored, expected) => {
  const inputs = { mode: null, accent: null, contrast: null, vibe: null, wsJson: null, prefersLight: false, ...stored };
  expect(effectiveVibe(inputs)).toBe(expected);
});
