// The text view while its note is not ready yet.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, it, vi } from 'vitest';
import { SLOW_SYNC_TEXT, TextSkeleton } from './TextNoteEditor';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => vi.useRealTimers());

it.each([false, true])('draws nothing for 150 ms, then three bars (slow sync: %s)', async (slowSync) => {
  vi.useFakeTimers();
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(<TextSkeleton slowSync={slowSync} />));
  expect(host.querySelectorAll('[data-slot="skeleton"]')).toHaveLength(0);
  await act(async () => vi.advanceTimersByTime(149));
  expect(host.querySelectorAll('[data-slot="skeleton"]')).toHaveLength(0);
  await act(async () => vi.advanceTimersByTime(1));
  expect(host.querySelectorAll('[data-slot="skeleton"]')).toHaveLength(3);
  expect(host.textContent).toBe(slowSync ? SLOW_SYNC_TEXT : '');
  await act(async () => root.unmount());
});
