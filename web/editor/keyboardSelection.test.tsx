// A keyboard selection step the page shows survives a render that comes
// before the editor has heard of it.
import type { Value } from 'platejs';
import { createPlateEditor, Plate, PlateContent } from 'platejs/react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { MemoquayKit } from './kit';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const p = (text: string) => ({ type: 'p', children: [{ text }] });

let cleanup: (() => Promise<void>) | null = null;
afterEach(async () => {
  await cleanup?.();
  cleanup = null;
});

async function mount() {
  const editor = createPlateEditor({ plugins: MemoquayKit, value: [p('read the docs today'), p('other')] as Value });
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  await act(async () => root.render(<Plate editor={editor}><PlateContent /></Plate>));
  cleanup = async () => {
    await act(async () => root.unmount());
    host.remove();
  };
  const editable = host.querySelector<HTMLElement>('[data-slate-editor]')!;
  editable.focus();
  await act(async () => editor.tf.select({ path: [0, 0], offset: 13 }));
  return { editor, editable };
}

/** Presses Shift+ArrowLeft: the browser extends the page's selection by one character unless a handler took the key. */
function shiftLeft(editable: HTMLElement) {
  const key = new KeyboardEvent('keydown', { key: 'ArrowLeft', shiftKey: true, bubbles: true, cancelable: true });
  editable.dispatchEvent(key);
  if (key.defaultPrevented) return;
  const shown = document.getSelection()!;
  shown.setBaseAndExtent(shown.anchorNode!, shown.anchorOffset, shown.focusNode!, shown.focusOffset - 1);
}

describe('a keyboard selection', { timeout: 30_000 }, () => {
  it('is taken up by the editor when a render falls before the page reports it', async () => {
    const { editor, editable } = await mount();
    for (let i = 0; i < 4; i++) shiftLeft(editable);
    // A collaborator's edit elsewhere renders the note before the selection change is heard.
    await act(async () => editor.tf.insertText('!', { at: { path: [1, 0], offset: 5 } }));
    expect(document.getSelection()!.toString()).toBe('docs');
    expect(editor.selection).toEqual({ anchor: { path: [0, 0], offset: 13 }, focus: { path: [0, 0], offset: 9 } });
  });

  it('leaves a selection the editor set itself when no key moved the page', async () => {
    const { editor } = await mount();
    await act(async () => editor.tf.select({ anchor: { path: [0, 0], offset: 0 }, focus: { path: [0, 0], offset: 4 } }));
    await act(async () => editor.tf.insertText('!', { at: { path: [1, 0], offset: 5 } }));
    expect(document.getSelection()!.toString()).toBe('read');
  });
});
