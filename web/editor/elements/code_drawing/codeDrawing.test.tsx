// The code drawing block in a drawn note: its panes, selectors and popover, and
// every change written into the element's data.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { MemoquayKit, ReaderKit } from '../../kit';
import { Editor } from '../../surface';

const renderSpy = vi.hoisted(() => vi.fn(async (_type: string, code: string) => (code.trim() ? `data:image/svg+xml;base64,${btoa(code)}` : '')));
vi.mock('./render', async (original) => ({ ...(await original<typeof import('./render')>()), renderDrawingTidily: renderSpy }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
beforeEach(() => {
  renderSpy.mockClear();
});
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  vi.useRealTimers();
});

const drawing = (data: Record<string, unknown>): TElement => ({ type: 'code_drawing', data, children: [{ text: '' }] });
const p = (text: string): TElement => ({ type: 'p', children: [{ text }] });

async function drawn(value: Value, { readOnly = false } = {}) {
  const editor = createPlateEditor({ plugins: readOnly ? ReaderKit : MemoquayKit, value });
  root = createRoot(document.body.appendChild(document.createElement('div')));
  await act(async () => root!.render(<Plate editor={editor} readOnly={readOnly}><Editor readOnly={readOnly} /></Plate>));
  return editor;
}

const q = <T extends Element>(selector: string) => document.querySelector<T>(selector);
const preview = () => q('[data-drawing-preview]')!;
const dataOf = (editor: { children: Value }, i = 0) => (editor.children[i] as { data?: Record<string, unknown> }).data;

async function setValue(el: HTMLTextAreaElement | HTMLSelectElement, value: string) {
  await act(async () => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLSelectElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLTextAreaElement ? 'input' : 'change', { bubbles: true }));
  });
}

it('an empty drawing offers its source, both selectors at their defaults, and the empty preview text', async () => {
  await drawn([drawing({})]);
  const source = q<HTMLTextAreaElement>('[data-code-drawing] textarea')!;
  expect(source.placeholder).toBe('Enter your code here...');
  expect(source.getAttribute('spellcheck')).toBe('false');
  const selects = [...document.querySelectorAll<HTMLSelectElement>('[data-code-drawing] select')];
  expect(selects.map((s) => [s.getAttribute('aria-label'), s.value, [...s.options].map((o) => o.value)])).toEqual([
    ['Diagram type', 'Mermaid', ['PlantUml', 'Graphviz', 'Flowchart', 'Mermaid']],
    ['View', 'Both', ['Both', 'Code', 'Image']],
  ]);
  expect(preview().textContent).toBe('Preview will appear here');
});

it('typed source, type and view are written into data; the drawing follows 500 ms after the last change', async () => {
  vi.useFakeTimers();
  const editor = await drawn([drawing({ drawingType: 'Mermaid', drawingMode: 'Both', code: '' }), p('after')]);
  const source = q<HTMLTextAreaElement>('[data-code-drawing] textarea')!;
  await setValue(source, 'graph TD; A-->B');
  expect(dataOf(editor)).toEqual({ drawingType: 'Mermaid', drawingMode: 'Both', code: 'graph TD; A-->B' });
  expect(preview().textContent).toBe('Rendering...');
  await act(async () => vi.advanceTimersByTimeAsync(499));
  expect(renderSpy).not.toHaveBeenCalled();
  await act(async () => vi.advanceTimersByTimeAsync(1));
  expect(renderSpy).toHaveBeenCalledWith('Mermaid', 'graph TD; A-->B', expect.anything());
  expect(q<HTMLImageElement>('[data-drawing-preview] img')!.alt).toBe('Code drawing');

  const [type, view] = document.querySelectorAll<HTMLSelectElement>('[data-code-drawing] select');
  await setValue(type, 'Graphviz');
  await setValue(view, 'Code');
  expect(dataOf(editor)).toEqual({ drawingType: 'Graphviz', drawingMode: 'Code', code: 'graph TD; A-->B' });
  expect(preview().className).toContain('hidden');
  await act(async () => vi.advanceTimersByTimeAsync(500));
  expect(renderSpy).toHaveBeenLastCalledWith('Graphviz', 'graph TD; A-->B', expect.anything());
  await setValue(view, 'Image');
  expect(q('[data-code-drawing] textarea')).toBeNull();
});

it('a PlantUML drawing without a service says the feature is off and asks nothing', async () => {
  vi.useFakeTimers();
  await drawn([drawing({ drawingType: 'PlantUml', drawingMode: 'Both', code: 'A -> B' })]);
  await act(async () => vi.advanceTimersByTimeAsync(1000));
  expect(preview().textContent).toMatch(/PlantUML drawings are off/);
  expect(renderSpy).not.toHaveBeenCalled();
});

it('selected in an editable note it offers Export and Delete; Delete removes it', async () => {
  const editor = await drawn([p('before'), drawing({ drawingType: 'Mermaid', drawingMode: 'Both', code: '' })]);
  expect(q('[data-drawing-popover]')).toBeNull();
  await act(async () => editor.tf.select({ path: [1, 0], offset: 0 }));
  const buttons = [...document.querySelectorAll<HTMLButtonElement>('[data-drawing-popover] button')];
  expect(buttons.map((b) => b.textContent)).toEqual(['Export', 'Delete']);
  await act(async () => buttons[1].click());
  expect(editor.children.some((n) => n.type === 'code_drawing')).toBe(false);
});

it.each([
  ['Code', true, false],
  ['Image', false, true],
  ['Both', true, true],
] as const)('a read-only note in the %s view shows what its author chose, without controls', async (mode, source, image) => {
  await drawn([drawing({ drawingType: 'Mermaid', drawingMode: mode, code: 'graph TD; A-->B' })], { readOnly: true });
  expect(q('[data-code-drawing] textarea')).toBeNull();
  expect(q('[data-code-drawing] select')).toBeNull();
  expect(q('[data-drawing-source]')?.textContent ?? null).toBe(source ? 'graph TD; A-->B' : null);
  if (image) await vi.waitFor(() => expect(q<HTMLImageElement>('[data-drawing-preview] img')?.alt).toBe('Code drawing'), { timeout: 2000 });
  else expect(q('[data-drawing-preview]')).toBeNull();
});
