// The slash menu in a drawn editor: what opens it, the keys, what it inserts.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { MemoquayKit } from '../kit';
import { Editor } from '../surface';
import { QUERY_KEEP_DELAY_MS } from './InlineCombobox';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const p = (text: string): TElement => ({ type: 'p', children: [{ text }] });
let root: Root | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

async function drawn(value: Value, at = [0]) {
  const editor = createPlateEditor({ plugins: MemoquayKit, value });
  const host = document.body.appendChild(document.createElement('div'));
  root = createRoot(host);
  await act(async () => root!.render(<Plate editor={editor}><Editor /></Plate>));
  editor.tf.select(editor.api.end(at)!);
  return editor;
}

const input = () => document.querySelector<HTMLInputElement>('input[role="combobox"]');
const options = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);

async function typeSlash(editor: ReturnType<typeof createPlateEditor>) {
  await act(async () => editor.tf.insertText('/'));
}

async function query(text: string) {
  const field = input()!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setValue.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

const KEY_CODES: Record<string, number> = { Backspace: 8, Tab: 9, Enter: 13, Escape: 27, ArrowUp: 38, ArrowDown: 40 };

/** Presses `key` in the menu's input; gives the element that has the keyboard right after, before anything else runs. */
async function press(key: string): Promise<Element | null> {
  let focused: Element | null = null;
  await act(async () => {
    input()!.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode: KEY_CODES[key], bubbles: true, cancelable: true }));
    focused = document.activeElement;
  });
  return focused;
}

const editable = () => document.querySelector('[data-slate-editor]');

const shape = (editor: ReturnType<typeof createPlateEditor>) =>
  editor.children.map((n) => `${(n as TElement).type}${(n as Record<string, unknown>).listStyleType ? `:${(n as Record<string, unknown>).listStyleType}` : ''}`);

describe('slash menu', () => {
  it('opens on an empty line with every group, filters as the query is typed, and the arrows and Enter insert', async () => {
    const editor = await drawn([p(''), p('z')]);
    await typeSlash(editor);
    expect(input()).not.toBeNull();
    expect(document.activeElement).toBe(input());
    expect([...document.querySelectorAll('[role="listbox"] [role="presentation"]')].map((g) => g.textContent))
      .toEqual(['Basic blocks', 'Advanced blocks', 'Inline']);
    await query('head');
    expect(options()).toEqual(['Heading 1', 'Heading 2', 'Heading 3']);
    const activeOption = () => document.querySelector('[role="option"][aria-selected="true"]')!.textContent;
    expect(activeOption()).toBe('Heading 1');
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowDown']) await press(key);
    expect(activeOption()).toBe('Heading 1');
    await press('ArrowUp');
    expect(activeOption()).toBe('Heading 3');
    // The note has the keyboard as the menu goes, so the next key typed lands in it.
    expect(await press('Enter')).toBe(editable());
    expect(input()).toBeNull();
    expect(shape(editor)).toEqual(['h3', 'p']);
    expect(editor.selection!.anchor.path[0]).toBe(0);
  });

  it.each<[string, Value, number[], string[]]>([
    ['after a letter', [p('a')], [0], ['p']],
    ['in a code block', [{ type: 'code_block', children: [{ type: 'code_line', children: [{ text: '' }] }] }], [0, 0], ['code_block']],
  ])('stays a plain "/" %s', async (_, value, at, expected) => {
    const editor = await drawn(value, at);
    await typeSlash(editor);
    expect(input()).toBeNull();
    expect(shape(editor).slice(0, expected.length)).toEqual(expected);
    expect(editor.api.string([0])).toMatch(/\/$/);
  });

  it('opens after a space, and "To-do list" makes the line a to-do item', async () => {
    const editor = await drawn([p('')]);
    await typeSlash(editor);
    await query('to');
    expect(options()[0]).toBe('To-do list');
    await press('Enter');
    expect(shape(editor)).toEqual(['p:todo']);
    await act(async () => editor.tf.insertText('x '));
    await typeSlash(editor);
    expect(input()).not.toBeNull();
  });

  it('Escape closes it and keeps what was typed as text; an unknown query shows "No results"', async () => {
    const editor = await drawn([p('')]);
    await typeSlash(editor);
    await query('zzz');
    expect(options()).toEqual([]);
    expect(document.querySelector('[role="listbox"]')!.textContent).toBe('No results');
    expect(await press('Escape')).toBe(editable());
    expect(input()).toBeNull();
    expect(editor.api.string([0])).toBe('/zzz');
  });

  it("someone else's open menu, arriving through sync, is only a muted \"/\" and its query here", async () => {
    await drawn([{ type: 'p', children: [{ text: 'a ' }, { type: 'slash_input', owner: 'elsewhere', query: 'he', children: [{ text: '' }] }, { text: '' }] }]);
    expect(input()).toBeNull();
    expect(document.querySelector('[role="listbox"]')).toBeNull();
    expect(document.querySelector('[data-slate-editor]')!.textContent).toContain('a /he');
  });

  it('keeps its query in the note a moment after typing pauses', async () => {
    const editor = await drawn([p('')]);
    await typeSlash(editor);
    await query('he');
    const kept = () => (editor.api.node({ at: [], match: { type: 'slash_input' } })?.[0] as { query?: string } | undefined)?.query;
    expect(kept()).toBeUndefined();
    await act(async () => new Promise((r) => setTimeout(r, QUERY_KEEP_DELAY_MS + 50)));
    expect(kept()).toBe('he');
    expect(input()).not.toBeNull();
  });

  it.each([
    ['the page is hidden', () => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange', { bubbles: true }));
    }],
    ['the page goes', () => window.dispatchEvent(new Event('pagehide'))],
    ['the note closes', () => root!.unmount()],
  ])('an open menu becomes its text, with all that was typed, when %s', async (_when, leave) => {
    const editor = await drawn([p('Go ')]);
    await typeSlash(editor);
    await query('hea');
    try {
      await act(async () => leave());
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
    expect(editor.api.string([0])).toBe('Go /hea');
    expect(editor.api.some({ at: [], match: { type: 'slash_input' } })).toBe(false);
  });

  it('Backspace on an empty query takes the "/" away', async () => {
    const editor = await drawn([p('')]);
    await typeSlash(editor);
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    expect(await press('Backspace')).toBe(editable());
    expect(input()).toBeNull();
    expect(editor.api.string([0])).toBe('');
  });
});
