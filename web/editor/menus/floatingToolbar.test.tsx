// The floating toolbar's controls over a selection: their order and labels,
// and the ones that change the selected text.
import { KEYS, type TElement, type Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { TooltipProvider } from '../../ui/tooltip';
import { MemoquayKit } from '../kit';
import { Editor } from '../surface';
import { ToolbarControls } from './floatingToolbar';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

async function drawn(value: Value, from: number, to: number) {
  const editor = createPlateEditor({ plugins: MemoquayKit, value });
  editor.tf.select({ anchor: { path: [0, 0], offset: from }, focus: { path: [0, 0], offset: to } });
  root = createRoot(document.body.appendChild(document.createElement('div')));
  await act(async () => root!.render(
    <TooltipProvider><Plate editor={editor}><div data-testid="bar"><ToolbarControls /></div><Editor /></Plate></TooltipProvider>,
  ));
  return editor;
}
const bar = () => document.querySelector('[data-testid="bar"]')!;
const control = (label: string) => bar().querySelector<HTMLElement>(`[aria-label="${label}"]`)!;
const press = (el: Element, key = 'Enter') => el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

// Radix menus are slow to mount in happy-dom on a busy machine.
describe('the floating toolbar', { timeout: 20_000 }, () => {
  it('has its controls in order', async () => {
    await drawn([{ type: 'h2', children: [{ text: 'Title' }] }], 0, 5);
    const labels = [...bar().querySelectorAll('button')].map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual([
      'AI commands (⌘+J)', 'Turn into (Heading 2)', 'Bold (⌘+B)', 'Italic (⌘+I)', 'Underline (⌘+U)', 'Strikethrough (⌘+⇧+X)',
      'Code (⌘+E)', 'Mark as equation', 'Link (⌘+⇧+K)', 'Insert', 'Highlight (⌘+⇧+H)', 'Color', 'Font',
    ]);
    expect(control('AI commands (⌘+J)').textContent).toBe('Ask AI');
  });

  it('a mark button toggles its mark on the selection and shows it pressed', async () => {
    const editor = await drawn([{ type: 'p', children: [{ text: 'bold move' }] }], 0, 4);
    await act(async () => control('Bold (⌘+B)').click());
    expect((editor.children[0] as TElement).children).toEqual([{ text: 'bold', bold: true }, { text: ' move' }]);
    expect(control('Bold (⌘+B)').getAttribute('aria-pressed')).toBe('true');
  });

  it('"Insert" offers key input and the script marks; key input marks and collapses', async () => {
    const editor = await drawn([{ type: 'p', children: [{ text: 'hit Esc now' }] }], 4, 7);
    await act(async () => press(control('Insert')));
    const items = [...document.querySelectorAll('[role="menuitem"]')] as HTMLElement[];
    expect(items.map((i) => i.textContent)).toEqual(['Keyboard input', 'Superscript', 'Subscript']);
    await act(async () => items[0].click());
    expect((editor.children[0] as TElement).children).toEqual([{ text: 'hit ' }, { text: 'Esc', [KEYS.kbd]: true }, { text: ' now' }]);
    expect(editor.api.isCollapsed()).toBe(true);
  });

  it('the colour menu sets and clears the text colour', async () => {
    const editor = await drawn([{ type: 'p', children: [{ text: 'blue sky' }] }], 0, 4);
    await act(async () => press(control('Color')));
    const blue = [...document.querySelectorAll('[role="menuitemradio"]')].find((i) => i.textContent === 'ABlue') as HTMLElement;
    await act(async () => blue.click());
    expect((editor.children[0] as TElement).children[0]).toEqual({ text: 'blue', color: '#337ea9' });
  });
});
