import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const toast = vi.fn();
vi.mock('sonner', () => ({ toast: (...args: unknown[]) => toast(...args) }));

const { setActiveWorkspaceSource } = await import('./activeWorkspace');
const { WorkspaceVibeBinder, VIBES_NOTICE_TEXT, VIBES_NOTICE_TITLE } = await import('./WorkspaceVibeBinder');
const { WritableStore } = await import('../../sync/store');

let root: Root | null = null;

beforeEach(() => {
  localStorage.clear();
  toast.mockClear();
  vi.useFakeTimers();
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  setActiveWorkspaceSource(null);
  vi.useRealTimers();
});

async function mount() {
  root = createRoot(document.createElement('div'));
  await act(async () => root!.render(<WorkspaceVibeBinder />));
  await act(async () => { vi.runAllTimers(); });
}

const cache = () => JSON.parse(localStorage.getItem('memoquay-vibe-ws') ?? 'null');

test('follows the active workspace and its vibe into the cache', async () => {
  const active = new WritableStore<{ id: string; vibe: unknown } | null>(null);
  setActiveWorkspaceSource(active);
  await mount();
  expect(cache()).toBeNull();

  await act(async () => active.set({ id: 'w1', vibe: { v: 1, preset: 'pop' } }));
  expect(cache()).toEqual({ ws: 'w1', vibe: { v: 1, preset: 'pop' } });
  await act(async () => active.set({ id: 'w1', vibe: null }));
  expect(cache()).toEqual({ ws: 'w1', vibe: null });
  await act(async () => active.set({ id: 'w2', vibe: { v: 1, preset: 'zen', tune: { radius: 4 } } }));
  expect(cache()).toEqual({ ws: 'w2', vibe: { v: 1, preset: 'zen', tune: { radius: 4 } } });
  // No active workspace keeps the last one's vibe for the next first paint.
  await act(async () => active.set(null));
  expect(cache()).toEqual({ ws: 'w2', vibe: { v: 1, preset: 'zen', tune: { radius: 4 } } });
});

test.each([
  ['an old theme name shows the notice once', 'midnight', null, 1],
  ['a current mode shows nothing', 'dark', null, 0],
  ['an old theme name after the notice shows nothing', 'paper', '1', 0],
])('%s', async (_case, mode, notice, shown) => {
  localStorage.setItem('memoquay-mode', mode);
  if (notice) localStorage.setItem('memoquay-vibes-notice', notice);
  await mount();
  await act(async () => root!.unmount());
  await mount();
  expect(toast).toHaveBeenCalledTimes(shown);
  if (shown) {
    expect(toast).toHaveBeenCalledWith(VIBES_NOTICE_TITLE, { description: VIBES_NOTICE_TEXT });
    expect(localStorage.getItem('memoquay-vibes-notice')).toBe('1');
  }
});
