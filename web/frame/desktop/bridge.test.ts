import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

type Call = [string, Record<string, unknown> | undefined];
let calls: Call[];
let refuse: string | null;
let handlers: Map<number, (event: { id: number; payload: unknown }) => void>;
let unregistered: [string, number][];

beforeEach(() => {
  vi.resetModules();
  calls = [];
  refuse = null;
  handlers = new Map();
  unregistered = [];
  let nextId = 1;
  Object.assign(window, {
    __VELVO__: {},
    __VELVO_INTERNALS__: {
      invoke: async (command: string, args?: Record<string, unknown>) => {
        calls.push([command, args]);
        if (command === refuse) throw new Error('refused');
        if (command === 'plugin:event|listen') return 42;
        return null;
      },
      transformCallback: (fn: (event: { id: number; payload: unknown }) => void) => {
        const id = nextId++;
        handlers.set(id, fn);
        return id;
      },
      metadata: { currentWindow: { label: 'main' } },
    },
    __VELVO_EVENT_PLUGIN_INTERNALS__: { unregisterListener: (event: string, id: number) => unregistered.push([event, id]) },
  });
});

afterEach(() => {
  const w = window as unknown as Record<string, unknown>;
  delete w.__VELVO__;
  delete w.__VELVO_INTERNALS__;
  delete w.__VELVO_EVENT_PLUGIN_INTERNALS__;
});

// The window module loads on demand: load it first so a call lands before the check.
const settle = async () => {
  await import('./window');
  await new Promise((r) => setTimeout(r, 20));
};

function header() {
  document.body.innerHTML = '<header><span id="empty">title</span><button id="btn"><svg id="icon"></svg></button>'
    + '<a id="link" href="#">x</a><div role="menuitem" id="item">m</div><div contenteditable="true" id="edit">e</div></header>';
  return (id: string) => document.getElementById(id)!;
}

describe('dragWindow', () => {
  test.each([
    ['empty header space drags', 'empty', 0, 1, [['plugin:window|start_dragging', { label: 'main' }]]],
    ['a double click maximises or restores', 'empty', 0, 2, [['plugin:window|toggle_maximize', { label: 'main' }]]],
    ['a right-button press does nothing', 'empty', 2, 1, []],
    ['a button does not drag', 'btn', 0, 1, []],
    ['an icon inside a button does not drag', 'icon', 0, 1, []],
    ['a link does not drag', 'link', 0, 1, []],
    ['a menu item does not drag', 'item', 0, 1, []],
    ['an editable area does not drag', 'edit', 0, 1, []],
  ])('%s', async (_case, id, button, detail, expected) => {
    const el = header();
    const { dragWindow } = await import('./bridge');
    await import('./window');
    dragWindow({ button, detail, target: el(id) });
    await settle();
    expect(calls).toEqual(expected);
  });

  test('outside the desktop shell it does nothing', async () => {
    delete (window as unknown as Record<string, unknown>).__VELVO__;
    const el = header();
    const { dragWindow, isVelvo } = await import('./bridge');
    expect(isVelvo).toBe(false);
    dragWindow({ button: 0, detail: 1, target: el('empty') });
    await settle();
    expect(calls).toEqual([]);
  });

  test('a refused command is logged and otherwise ignored', async () => {
    refuse = 'plugin:window|start_dragging';
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const el = header();
    const { dragWindow } = await import('./bridge');
    dragWindow({ button: 0, detail: 1, target: el('empty') });
    await settle();
    expect(errors).toHaveBeenCalledWith('[desktop] drag failed', expect.any(Error));
    errors.mockRestore();
  });
});

test('onOpenUrl listens for deep links and unsubscribes locally, then at the shell', async () => {
  const { onOpenUrl } = await import('./deepLink');
  const seen: string[][] = [];
  const stop = await onOpenUrl((urls) => seen.push(urls));
  expect(calls).toEqual([['plugin:event|listen', { event: 'deep-link://new-url', target: { kind: 'Any' }, handler: 1 }]]);
  handlers.get(1)!({ id: 42, payload: ['scribbix://auth?state=a&idToken=b'] });
  expect(seen).toEqual([['scribbix://auth?state=a&idToken=b']]);
  await stop();
  expect(unregistered).toEqual([['deep-link://new-url', 42]]);
  expect(calls[1]).toEqual(['plugin:event|unlisten', { event: 'deep-link://new-url', eventId: 42 }]);
});

test('openUrl sends the URL and passes a refusal on', async () => {
  const { openUrl } = await import('./opener');
  await openUrl('https://example.com/desktop-auth/?state=1');
  expect(calls).toEqual([['plugin:opener|open_url', { url: 'https://example.com/desktop-auth/?state=1' }]]);
  refuse = 'plugin:opener|open_url';
  await expect(openUrl('file:///etc/passwd')).rejects.toThrow('refused');
});
