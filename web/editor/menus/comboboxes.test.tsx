// The footnote, emoji and "@" lists in a drawn editor: what opens them, what choosing inserts.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { MemoquayKit } from '../kit';
import { Editor } from '../surface';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const p = (text: string): TElement => ({ type: 'p', children: [{ text }] });
let root: Root | null = null;

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

async function drawn(value: Value) {
  const editor = createPlateEditor({ plugins: MemoquayKit, value });
  root = createRoot(document.body.appendChild(document.createElement('div')));
  await act(async () => root!.render(<Plate editor={editor}><Editor /></Plate>));
  editor.tf.select(editor.api.end([0])!);
  return editor;
}

const input = () => document.querySelector<HTMLInputElement>('input[role="combobox"]');
const options = () => [...document.querySelectorAll('[role="option"]')].map((o) => o.textContent);
const listText = () => document.querySelector('[role="listbox"]')?.textContent ?? null;

async function type(editor: ReturnType<typeof createPlateEditor>, text: string) {
  for (const ch of text) await act(async () => editor.tf.insertText(ch));
}

async function query(text: string) {
  const field = input()!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setValue.call(field, text);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

async function press(key: string) {
  await act(async () => {
    input()!.dispatchEvent(new KeyboardEvent('keydown', { key, keyCode: key === 'Enter' ? 13 : key.charCodeAt(0), bubbles: true, cancelable: true }));
  });
}

const settle = (ms: number) => act(async () => new Promise((r) => setTimeout(r, ms)));

/** Waits (bounded) for the list to settle on something: the data set loads on first use. */
async function listed(ok: () => boolean) {
  for (let i = 0; i < 100 && !ok(); i++) await settle(100);
}

describe('the comboboxes at the caret', () => {
  it('"[^" offers the next free footnote; choosing inserts the reference and its definition', async () => {
    const editor = await drawn([p('Claim ')]);
    await type(editor, '[^');
    expect(options()).toEqual(['[^1]: New footnote...']);
    await press('Enter');
    expect(input()).toBeNull();
    expect(editor.api.string([0])).toBe('Claim ');
    const [ref] = (editor.children[0] as TElement).children.filter((c) => (c as TElement).type === 'footnoteReference');
    expect(ref).toMatchObject({ identifier: '1' });
    expect(editor.children.some((n) => (n as TElement).type === 'footnoteDefinition' && (n as { identifier?: string }).identifier === '1')).toBe(true);
    // Typing goes on after the reference.
    await type(editor, 'x');
    expect((editor.children[0] as TElement).children.map((c) => ('text' in c ? c.text : (c as TElement).type))).toEqual(['Claim ', 'footnoteReference', 'x']);
    expect(document.querySelector('sup[data-footnote-reference="1"]')!.textContent).toBe('[1]');
    expect(document.querySelector('[data-footnote-definition="1"]')).not.toBeNull();
  });

  it('":" searches the emoji data after a pause and inserts the character; ":" then a space stays text', async () => {
    const editor = await drawn([p('')]);
    await type(editor, ':');
    expect(input()).not.toBeNull();
    expect(listText()).toBeNull();
    await query('tada');
    await listed(() => options().length > 0);
    expect(options()[0]).toContain('Party Popper');
    await press('Enter');
    expect(editor.api.string([0])).toBe('🎉');

    await type(editor, ' :');
    await press(' ');
    expect(input()).toBeNull();
    expect(editor.api.string([0])).toBe('🎉 : ');
  });

  it('an emoji query that matches nothing says "No results" once the search has run', async () => {
    const editor = await drawn([p('')]);
    await type(editor, ':');
    await query('zzzqqq');
    await listed(() => listText() !== null);
    expect(listText()).toBe('No results');
  });

  it('the slash menu\'s "Link to note" opens the reference list in place of the "/"', async () => {
    const editor = await drawn([p('')]);
    await type(editor, '/');
    await query('link to');
    expect(options()).toEqual(['Link to note']);
    await press('Enter');
    expect(document.querySelector('[role="listbox"]')?.getAttribute('aria-label')).toBe('Mention a person or note');
    expect(input()!.getAttribute('aria-label')).toBe('Mention a person or note');
    expect(editor.api.string([0])).toBe('');
  });

  it('"@" after a bracket opens the reference list; in an e-mail address it does not', async () => {
    const editor = await drawn([p('')]);
    await type(editor, 'ann@');
    expect(input()).toBeNull();
    await type(editor, ' (@');
    expect(input()).not.toBeNull();
    expect(listText()).toBe('Nothing to reference');
  });
});
