// Equations: typesetting options, and the source editor's keys in a drawn note.
import katex from 'katex';
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MemoquayKit } from '../../kit';
import { Editor } from '../../surface';
import { typeText } from '../../testing';
import { texToHtml } from './tex';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('typesetting', () => {
  it.each([
    ['the \\f macro reads as a function application', String.raw`\f\relax{x}`, (html: string) => expect(html).toMatch(/<mi>f<\/mi><mo[^>]*>\(<\/mo><mi>x<\/mi><mo[^>]*>\)/)],
    ['a syntax error is drawn in the error colour, not thrown', String.raw`\frac{1`, (html: string) => expect(html).toContain('#cc0000')],
    ['links are not trusted', String.raw`\href{javascript:alert(1)}{x}`, (html: string) => expect(html).not.toContain('href=')],
    ['output carries both HTML and MathML', 'x^2', (html: string) => expect(html).toMatch(/<math[\s\S]*class="katex-html"/)],
    ['display mode', 'x', (html: string) => expect(html).toContain('katex-display')],
  ])('%s', (_name, tex, check) => check(texToHtml(katex, tex)));

  it('a \\gdef in one equation does not leak into the next', () => {
    texToHtml(katex, String.raw`\gdef\leak{LEAKED}\leak`);
    expect(texToHtml(katex, String.raw`\leak`)).toContain('#cc0000');
  });
});

let root: Root | null = null;
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

const t = (text: string) => ({ text });
const inlineEq = (tex: string): TElement => ({ type: 'inline_equation', texExpression: tex, children: [t('')] });

async function drawn(value: Value) {
  const editor = createPlateEditor({ plugins: MemoquayKit, value });
  root = createRoot(document.body.appendChild(document.createElement('div')));
  await act(async () => root!.render(<Plate editor={editor}><Editor /></Plate>));
  return editor;
}

const source = () => document.querySelector<HTMLTextAreaElement>('[data-equation-editor] textarea');
async function typeSource(text: string) {
  const area = source()!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
    setter.call(area, text);
    area.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const key = async (target: Element, k: string) => act(async () => {
  target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }));
});
const texAt = (editor: { children: Value }, path: number[]) =>
  path.reduce<unknown>((node, i) => (node as { children: unknown[] }).children[i], editor) as { texExpression?: string };

// A drawn editor is slow to start on a loaded machine.
describe('the equation editor', { timeout: 30_000 }, () => {
  it('inline: edits are written as typed; Escape puts back the expression it opened with', async () => {
    const editor = await drawn([{ type: 'p', children: [t('a '), inlineEq('x'), t(' b')] }]);
    await act(async () => document.querySelector<HTMLElement>('[data-inline-equation]')!.click());
    expect(source()!.value).toBe('x');
    await typeSource('x^2');
    expect(texAt(editor, [0, 1]).texExpression).toBe('x^2');
    await typeSource('x^3');
    await key(source()!, 'Escape');
    expect(source()).toBeNull();
    expect(texAt(editor, [0, 1]).texExpression).toBe('x');
  });

  it('inline: the typed edit is one undo step; Enter keeps it and closes', async () => {
    const editor = await drawn([{ type: 'p', children: [t('a '), inlineEq('x'), t(' b')] }]);
    await act(async () => document.querySelector<HTMLElement>('[data-inline-equation]')!.click());
    for (const step of ['y', 'y+', 'y+1']) await typeSource(step);
    await key(source()!, 'Enter');
    expect(source()).toBeNull();
    expect(texAt(editor, [0, 1]).texExpression).toBe('y+1');
    await act(async () => editor.undo());
    expect(texAt(editor, [0, 1]).texExpression).toBe('x');
  });

  it('display: Escape closes and keeps what was typed', async () => {
    const editor = await drawn([{ type: 'equation', texExpression: 'a', children: [t('')] }, { type: 'p', children: [t('')] }]);
    await act(async () => document.querySelector<HTMLElement>('[data-equation]')!.click());
    await typeSource('a+b');
    await key(source()!, 'Escape');
    expect(source()).toBeNull();
    expect(texAt(editor, [0]).texExpression).toBe('a+b');
  });

  it.each([['ArrowLeft', 'before', 0], ['ArrowRight', 'after', 2]] as const)(
    'inline: %s at that end of the source leaves the equation, caret %s it', async (k, side, offset) => {
      const editor = await drawn([{ type: 'p', children: [t('ab'), inlineEq('xy'), t('cd')] }]);
      await act(async () => document.querySelector<HTMLElement>('[data-inline-equation]')!.click());
      source()!.setSelectionRange(offset, offset);
      await key(source()!, k);
      expect(source()).toBeNull();
      expect(editor.selection?.anchor).toEqual(side === 'before' ? { path: [0, 0], offset: 2 } : { path: [0, 2], offset: 0 });
    });

  it('"$$" and Enter make an equation whose editor opens at once, and what is typed fills it', async () => {
    const editor = await drawn([{ type: 'p', children: [t('')] }]);
    editor.tf.select(editor.api.end([0])!);
    await act(async () => editor.tf.focus());
    await act(async () => typeText(editor as never, '$$\n'));
    // The editor takes focus a task later.
    await vi.waitFor(() => expect(source()).not.toBeNull());
    expect(source()!.placeholder).toContain('\\begin{cases}');
    await typeSource('e^{i\\pi}');
    expect(editor.children[0]).toMatchObject({ type: 'equation', texExpression: 'e^{i\\pi}' });
  });

  it('an empty equation already in the note waits for a click when the caret reaches it', async () => {
    const editor = await drawn([{ type: 'equation', texExpression: '', children: [t('')] }, { type: 'p', children: [t('x')] }]);
    editor.tf.select([0]);
    await act(async () => editor.tf.focus());
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(source()).toBeNull();
    await act(async () => document.querySelector<HTMLElement>('[data-equation]')!.click());
    expect(source()).not.toBeNull();
  });

  it('a read-only note opens no editor', async () => {
    const editor = createPlateEditor({ plugins: MemoquayKit, value: [{ type: 'p', children: [t('a '), inlineEq('x'), t('')] }] });
    root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root!.render(<Plate editor={editor} readOnly><Editor /></Plate>));
    await act(async () => document.querySelector<HTMLElement>('[data-inline-equation]')!.click());
    expect(source()).toBeNull();
  });
});
