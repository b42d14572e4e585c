// What each block of an open note shows when the document changes elsewhere:
// the blocks hidden by a closed toggle and the flash on a block reached by a
// jump follow their own stores, not every keystroke.
import type { Value } from 'platejs';
import { createPlateEditor, Plate, PlateContent } from 'platejs/react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { MemoquayKit } from './kit';
import { NavigationFeedbackKit } from './navigationFeedback';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const p = (text: string, extra: object = {}) => ({ type: 'p', children: [{ text }], ...extra });

let cleanup: (() => Promise<void>) | null = null;
afterEach(async () => {
  await cleanup?.();
  cleanup = null;
});

async function mount(value: Value) {
  const editor = createPlateEditor({ plugins: [NavigationFeedbackKit, ...MemoquayKit], value });
  const host = document.createElement('div');
  document.body.appendChild(host);
  const root = createRoot(host);
  await act(async () => root.render(<Plate editor={editor}><PlateContent /></Plate>));
  cleanup = async () => {
    await act(async () => root.unmount());
    host.remove();
  };
  const blockOf = (text: string) => [...host.querySelectorAll<HTMLElement>('[data-slate-node="element"]')]
    .find((el) => el.textContent === text)!;
  return { editor, host, blockOf };
}

describe('an open note', () => {
  it('hides and shows blocks as edits move them under a closed toggle or out of it', async () => {
    const { editor, blockOf } = await mount([
      { type: 'toggle', id: 'tg', children: [{ text: 'Details' }] },
      p('Under', { id: 'u1', indent: 1 }),
      p('After', { id: 'a1' }),
    ] as Value);
    const hidden = (text: string) => blockOf(text).parentElement!.style.height === '0px';
    expect([hidden('Under'), hidden('After')]).toEqual([true, false]);
    await act(async () => editor.tf.setNodes({ indent: 1 } as never, { at: [2] }));
    expect([hidden('Under'), hidden('After')]).toEqual([true, true]);
    await act(async () => editor.tf.insertText('!', { at: { path: [0, 0], offset: 7 } }));
    expect(hidden('After')).toBe(true);
    await act(async () => editor.tf.unsetNodes('indent', { at: [2] }));
    expect([hidden('Under'), hidden('After')]).toEqual([true, false]);
  });

  it('flashes the block a jump reaches, keeps the mark while others type, and clears it', async () => {
    const { editor, host, blockOf } = await mount([p('One'), p('Two'), p('Three')] as Value);
    await act(async () => {
      editor.tf.navigation.flashTarget({ target: { path: [1], type: 'node' }, duration: 5000 });
    });
    const marked = () => [...host.querySelectorAll('[data-nav-target]')].map((el) => el.textContent);
    expect(marked()).toEqual(['Two']);
    // An edit above moves the target down; the mark follows the block.
    await act(async () => editor.tf.insertNodes(p('Zero') as never, { at: [0] }));
    await act(async () => editor.tf.insertText('!', { at: { path: [2, 0], offset: 3 } }));
    expect(marked()).toEqual(['Two!']);
    expect(blockOf('Two!').getAttribute('data-nav-highlight')).toBe('navigated');
    await act(async () => editor.tf.navigation.clear());
    expect(marked()).toEqual([]);
  });
});
