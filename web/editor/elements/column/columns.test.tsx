// Column groups: normalisation after a change, re-laying, and the popover.
import type { TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { MemoquayKit } from '../../kit';
import { Editor } from '../../surface';
import { moveColumn, normalizedWidths, setColumnLayout } from './columnLayout';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const p = (text: string): TElement => ({ type: 'p', children: [{ text }] });
const col = (width: string | undefined, ...blocks: TElement[]): TElement =>
  ({ type: 'column', ...(width === undefined ? {} : { width }), children: blocks });
const group = (...columns: TElement[]): TElement => ({ type: 'column_group', children: columns });
const strip = (nodes: unknown): unknown => JSON.parse(JSON.stringify(nodes, (k, v) => (k === 'id' ? undefined : v)));

function normalized(value: Value) {
  const editor = createPlateEditor({ plugins: MemoquayKit, value: [...value, p('end')] });
  editor.tf.normalize({ force: true });
  return strip(editor.children.slice(0, -1));
}

describe('column normalisation', { timeout: 30_000 }, () => {
  it.each<[string, Value, unknown]>([
    ['widths that add up stay', [group(col('70%', p('a')), col('30%', p('b')))],
      [group(col('70%', p('a')), col('30%', p('b')))]],
    ['50 % + 30 % become 60 % + 40 %', [group(col('50%', p('a')), col('30%', p('b')))],
      [group(col('60%', p('a')), col('40%', p('b')))]],
    ['three of 33 % share the missing 1 %, rounded', [group(col('33%', p('a')), col('33%', p('b')), col('33%', p('c')))],
      [group(col('33.33%', p('a')), col('33.33%', p('b')), col('33.33%', p('c')))]],
    ['an unparsable or missing width counts 0', [group(col('wide', p('a')), col(undefined, p('b')))],
      [group(col('50%', p('a')), col('50%', p('b')))]],
    ['widths over 100 shrink', [group(col('80%', p('a')), col('60%', p('b')))],
      [group(col('60%', p('a')), col('40%', p('b')))]],
    ['a group left with one column unwraps to its blocks', [group(col('50%', p('a'), p('b')))],
      [p('a'), p('b')]],
    ['a group holding only a paragraph unwraps', [group(p('x'))], [p('x')]],
    ['an empty column goes, and the group left with one unwraps', [group(col('50%', p('a')), col('50%'))],
      [p('a')]],
  ])('%s', (_name, value, expected) => expect(normalized(value)).toEqual(expected));

  it('gives nothing to change when the widths add up within rounding', () => {
    expect(normalizedWidths(['33.33%', '33.33%', '33.33%'])).toBeNull();
    expect(normalizedWidths(['25%', '25%'])).toEqual(['50%', '50%']);
  });
});

describe('re-laying a group', { timeout: 30_000 }, () => {
  const laid = (start: TElement, widths: string[]) => {
    const editor = createPlateEditor({ plugins: MemoquayKit, value: [start, p('end')] });
    setColumnLayout(editor, [0], widths);
    return strip(editor.children[0]);
  };

  it('keeps the columns when the count is the same', () => {
    expect(laid(group(col('50%', p('a')), col('50%', p('b'))), ['70%', '30%']))
      .toEqual(group(col('70%', p('a')), col('30%', p('b'))));
  });

  it('adds columns holding an empty paragraph when it grows', () => {
    expect(laid(group(col('50%', p('a')), col('50%', p('b'))), ['25%', '50%', '25%']))
      .toEqual(group(col('25%', p('a')), col('50%', p('b')), col('25%', p(''))));
  });

  it('moves the removed columns\' content into the last kept column when it shrinks', () => {
    expect(laid(group(col('33%', p('a')), col('33%', p('b')), col('33%', p('c'), p('d'))), ['30%', '70%']))
      .toEqual(group(col('30%', p('a')), col('70%', p('b'), p('c'), p('d'))));
  });
});

describe('moving a column by its grip', { timeout: 30_000 }, () => {
  // Columns a (25 %), b (50 %), c (25 %); the dragged one keeps its width.
  it.each<[string, number, number, string[]]>([
    ['first to the end', 0, 3, ['b', 'c', 'a']],
    ['last to the front', 2, 0, ['c', 'a', 'b']],
    ['first past the second', 0, 2, ['b', 'a', 'c']],
    ['onto its own place, left side', 1, 1, ['a', 'b', 'c']],
    ['onto its own place, right side', 1, 2, ['a', 'b', 'c']],
    ['out of range', 3, 0, ['a', 'b', 'c']],
  ])('%s', (_, from, before, order) => {
    const widths: Record<string, string> = { a: '25%', b: '50%', c: '25%' };
    const editor = createPlateEditor({
      plugins: MemoquayKit,
      value: [group(col('25%', p('a')), col('50%', p('b')), col('25%', p('c'))), p('end')],
    });
    moveColumn(editor, [0], from, before);
    expect(strip(editor.children[0])).toEqual(group(...order.map((t) => col(widths[t], p(t)))));
  });
});

describe('the column popover', () => {
  it('shows over a group holding the caret in a focused note; a layout re-lays it, Delete removes it', async () => {
    const editor = createPlateEditor({ plugins: MemoquayKit, value: [group(col('50%', p('a')), col('50%', p('b'))), p('end')] });
    const root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root.render(<Plate editor={editor}><Editor /></Plate>));
    expect(document.querySelector('[data-column-toolbar]')).toBeNull();
    expect(document.querySelectorAll('[data-column-grip][title="Drag to move column"]')).toHaveLength(2);
    editor.tf.select(editor.api.start([0, 1])!);
    await act(async () => editor.tf.focus());
    // The editor takes focus a task later.
    await vi.waitFor(() => expect(document.querySelector('[data-column-toolbar]')).not.toBeNull());
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('[data-column-toolbar] button')];
    expect(buttons.map((b) => b.getAttribute('aria-label'))).toEqual(['50/50', '33/33/33', '70/30', '30/70', '25/50/25', 'Delete']);
    expect(buttons[0].getAttribute('aria-pressed')).toBe('true');
    await act(async () => buttons[1].click());
    expect((editor.children[0] as TElement).children.map((c) => (c as { width?: string }).width)).toEqual(['33.33%', '33.33%', '33.33%']);
    await act(async () => document.querySelector<HTMLButtonElement>('[data-column-toolbar] button[aria-label="Delete"]')!.click());
    expect(strip(editor.children)).toEqual([p('end')]);
    await act(async () => root.unmount());
    document.body.innerHTML = '';
  }, 30_000);
});
