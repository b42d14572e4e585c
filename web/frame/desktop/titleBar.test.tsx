import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { parseButtonLayout } from './titleBar';

describe('parseButtonLayout', () => {
  test.each([
    ['menu:minimize,maximize,close', [], ['minimize', 'maximize', 'close']],
    ['close,minimize,maximize:', ['close', 'minimize', 'maximize'], []],
    ['appmenu:close', [], ['close']],
    ['close:maximize,minimize', ['close'], ['maximize', 'minimize']],
    ['icon,close', ['close'], []],
    [' minimize , spacer ,close : maximize', ['minimize', 'close'], ['maximize']],
    ['close,close:close,maximize', ['close'], ['maximize']],
    ['minimize:maximize:close', ['minimize'], []],
    ['', [], []],
  ])('%j', (layout, left, right) => {
    expect(parseButtonLayout(layout)).toEqual({ left, right });
  });
});

// Inside the desktop app: the shell's bridge answers the state command and
// delivers the title bar event to the page's listener.
let calls: string[];
let deliver: ((event: { id: number; payload: unknown }) => void) | null;
const state = (buttonLayout: string, maximized = false) => ({ buttonLayout, maximized, fullscreen: false, focused: true });

beforeEach(() => {
  vi.resetModules();
  calls = [];
  deliver = null;
  Object.assign(window, {
    __VELVO__: {},
    __VELVO_INTERNALS__: {
      invoke: async (command: string) => {
        calls.push(command);
        if (command === 'plugin:event|listen') return 7;
        if (command === 'plugin:title-bar|state') return state('close,minimize:maximize');
        return null;
      },
      transformCallback: (fn: typeof deliver) => {
        deliver = fn;
        return 1;
      },
      metadata: { currentWindow: { label: 'main' } },
    },
  });
});

afterEach(() => {
  const w = window as unknown as Record<string, unknown>;
  delete w.__VELVO__;
  delete w.__VELVO_INTERNALS__;
});

async function render() {
  const { WindowButtons, FloatingWindowButtons, useHostWindowButtons } = await import('./WindowButtons');
  function Header({ hosted }: { hosted: boolean }) {
    useHostWindowButtons();
    return hosted ? createElement('header', null, createElement(WindowButtons, { side: 'left' }), createElement(WindowButtons, { side: 'right' })) : null;
  }
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  const show = (hosted: boolean) => act(async () => {
    root.render(createElement('div', null, hosted && createElement(Header, { hosted }), createElement(FloatingWindowButtons)));
    await new Promise((r) => setTimeout(r, 10));
  });
  const sides = () => Object.fromEntries([...host.querySelectorAll<HTMLElement>('[data-window-buttons]')].map((group) => [
    `${group.dataset.windowButtons}${group.closest('header') ? '' : ' floating'}`,
    [...group.querySelectorAll('button')].map((b) => b.getAttribute('aria-label')),
  ]));
  return { host, show, sides, unmount: () => act(async () => root.unmount()) };
}

test('the buttons follow the system layout and the window state, float only without a header, and act on the window', { timeout: 30_000 }, async () => {
  const { host, show, sides, unmount } = await render();
  await show(true);
  // The shell's answer arrives once the bridge modules have loaded.
  await vi.waitFor(async () => {
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(sides()).toEqual({ left: ['Close', 'Minimize'], right: ['Maximize'] });
  }, { timeout: 20_000 });

  await act(async () => deliver!({ id: 7, payload: state(':minimize,maximize,close', true) }));
  expect(sides()).toEqual({ right: ['Minimize', 'Restore', 'Close'] });

  await show(false);
  expect(sides()).toEqual({ 'right floating': ['Minimize', 'Restore', 'Close'] });

  for (const label of ['Minimize', 'Restore', 'Close']) {
    await act(async () => host.querySelector<HTMLButtonElement>(`[aria-label="${label}"]`)!.click());
  }
  await act(async () => new Promise((r) => setTimeout(r, 10)));
  expect(calls.filter((c) => c.startsWith('plugin:title-bar|') && c !== 'plugin:title-bar|state'))
    .toEqual(['plugin:title-bar|minimize', 'plugin:title-bar|toggle_maximize', 'plugin:title-bar|close']);
  await unmount();
});

test('outside the desktop app there are no buttons and no calls', async () => {
  delete (window as unknown as Record<string, unknown>).__VELVO__;
  const { show, sides, unmount } = await render();
  await show(true);
  await show(false);
  expect(sides()).toEqual({});
  expect(calls).toEqual([]);
  await unmount();
});
