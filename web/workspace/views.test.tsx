import { act, useEffect } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: { error: (...args: unknown[]) => toastError(...args) }, Toaster: () => null }));

const { ThemeProvider } = await import('../frame/theme/ThemeProvider');
const { useAction, reportFailure } = await import('./failures');
const { useGlobalKeys } = await import('./globalKeys');
const { TITLE_SAVE_DELAY_MS, useTitleSave } = await import('./titleSave');
const { WorkspaceProvider, useWorkspace } = await import('./WorkspaceProvider');

let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  localStorage.clear();
  toastError.mockClear();
  host = document.createElement('div');
  document.body.appendChild(host);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  host.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function render(node: React.ReactNode) {
  root = createRoot(host);
  await act(async () => root!.render(node));
}

describe('title save', () => {
  let type: (title: string) => void;
  const rename = vi.fn();
  function Title() {
    const [typed, onType] = useTitleSave(rename);
    type = onType;
    return <span id="typed">{typed ?? ''}</span>;
  }
  beforeEach(() => {
    rename.mockClear();
    vi.useFakeTimers();
  });

  test('three quick letters send one rename with all of them, 600 ms after the last', async () => {
    await render(<Title />);
    for (const t of ['a', 'ab', 'abc']) {
      await act(async () => type(t));
      await act(async () => { vi.advanceTimersByTime(300); });
    }
    expect(rename).not.toHaveBeenCalled();
    expect(host.querySelector('#typed')!.textContent).toBe('abc');
    await act(async () => { vi.advanceTimersByTime(TITLE_SAVE_DELAY_MS - 300); });
    expect(rename.mock.calls).toEqual([['abc']]);
    await act(async () => { vi.advanceTimersByTime(5000); });
    expect(rename).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['the view goes away', async () => act(async () => root!.unmount())],
    ['the page unloads', async () => { window.dispatchEvent(new Event('beforeunload')); }],
  ])('a waiting rename is sent at once when %s', async (_name, leave) => {
    await render(<Title />);
    await act(async () => type('Draft'));
    await leave();
    expect(rename.mock.calls).toEqual([['Draft']]);
    await act(async () => { vi.advanceTimersByTime(TITLE_SAVE_DELAY_MS); });
    expect(rename).toHaveBeenCalledTimes(1);
    root = null;
  });

  test('nothing typed, nothing sent', async () => {
    await render(<Title />);
    await act(async () => root!.unmount());
    root = null;
    expect(rename).not.toHaveBeenCalled();
  });
});

describe('global keys', () => {
  let state: ReturnType<typeof useWorkspace>;
  function Probe() {
    useGlobalKeys();
    state = useWorkspace();
    return <input id="field" />;
  }
  const press = (target: EventTarget, key: string, mods: KeyboardEventInit = {}) =>
    act(async () => { target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods })); });

  test.each([
    // [key, modifiers, from the field, palette open after, sidebar open after]
    ['p', { ctrlKey: true }, false, true, true],
    ['p', { metaKey: true }, true, true, true],
    ['p', { ctrlKey: true, altKey: true }, false, false, true],
    ['b', { ctrlKey: true }, false, false, false],
    ['b', { metaKey: true }, true, false, true],
    ['/', {}, false, true, true],
    ['/', {}, true, false, true],
    ['/', { ctrlKey: true }, false, false, true],
  ] as const)('%s %o (in a field: %s)', async (key, mods, inField, palette, sidebar) => {
    await render(<ThemeProvider><WorkspaceProvider><Probe /></WorkspaceProvider></ThemeProvider>);
    await press(inField ? host.querySelector('#field')! : document.body, key, mods);
    expect(state.paletteOpen).toBe(palette);
    expect(state.sidebarOpen).toBe(sidebar);
  });

  test('the palette key toggles, the theme key flips the theme, and handled events are left alone', async () => {
    await render(<ThemeProvider><WorkspaceProvider><Probe /></WorkspaceProvider></ThemeProvider>);
    await press(document.body, 'p', { ctrlKey: true });
    await press(host.querySelector('#field')!, 'P', { ctrlKey: true });
    expect(state.paletteOpen).toBe(false);
    const dark = document.documentElement.classList.contains('dark');
    await press(host.querySelector('#field')!, 'L', { ctrlKey: true, shiftKey: true });
    expect(document.documentElement.classList.contains('dark')).toBe(!dark);
    const handled = new KeyboardEvent('keydown', { key: 'p', ctrlKey: true, bubbles: true, cancelable: true });
    handled.preventDefault();
    await act(async () => { document.body.dispatchEvent(handled); });
    expect(state.paletteOpen).toBe(false);
  });

  test('useWorkspace outside its provider says so', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    function Outside() {
      useWorkspace();
      return null;
    }
    await expect(render(<Outside />)).rejects.toThrow('useWorkspace must be used within a WorkspaceProvider');
    root = null;
  });
});

describe('useAction and reportFailure', () => {
  test('busy while running, the message on failure, a fallback for failures without one', async () => {
    let action!: ReturnType<typeof useAction<[number]>>;
    const seen: boolean[] = [];
    let finish!: () => void;
    const op = vi.fn((n: number) => {
      if (n === 1) return new Promise<void>((resolve) => { finish = resolve; });
      if (n === 2) return Promise.reject(new Error('Name taken'));
      return Promise.reject({});
    });
    function Probe() {
      action = useAction(op);
      useEffect(() => { seen.push(action.busy); });
      return null;
    }
    await render(<Probe />);
    let result!: Promise<boolean>;
    await act(async () => { result = action.call(1); });
    expect(action.busy).toBe(true);
    await act(async () => finish());
    expect(await result).toBe(true);
    expect(action.busy).toBe(false);
    await act(async () => { expect(await action.call(2)).toBe(false); });
    expect(action.error).toBe('Name taken');
    await act(async () => { await action.call(3); });
    expect(action.error).toBe('Something went wrong');
    await act(async () => action.reset());
    expect(action.error).toBeNull();
  });

  test('reportFailure logs with the area prefix and toasts "Couldn\'t <what>."', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure = new Error('Workspace is read-only');
    reportFailure('move the note', failure);
    reportFailure('delete the folder', {});
    expect(log).toHaveBeenCalledWith('[workspace] move the note', failure);
    expect(toastError.mock.calls).toEqual([
      ["Couldn't move the note.", { description: 'Workspace is read-only' }],
      ["Couldn't delete the folder.", undefined],
    ]);
  });
});
