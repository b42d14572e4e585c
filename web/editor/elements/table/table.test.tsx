// Tables: merging and splitting cells on a small grid, cell colours, and the toolbar.
import { TablePlugin } from '@platejs/table/react';
import type { SlateEditor, TElement, Value } from 'platejs';
import { Plate, createPlateEditor } from 'platejs/react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { MemoquayKit } from '../../kit';
import { Editor } from '../../surface';
import { CELL_COLOR_ROWS, CELL_COLORS } from './cellColors';
import { currentBackground, mergeCells, setCellsBackground } from './tableActions';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Stored cells carry ids, as every block does: the table's cell positions are keyed by them.
let ids = 0;
const id = () => `id${++ids}`.padEnd(10, '_');
const cell = (text: string): TElement => ({ type: 'td', id: id(), children: [{ type: 'p', id: id(), children: [{ text }] }] });
const grid = (rows: string[][]): TElement => ({
  type: 'table', id: id(), colSizes: rows[0].map(() => 120), children: rows.map((r) => ({ type: 'tr', id: id(), children: r.map(cell) })),
});
const tableEditor = (rows: string[][]) =>
  createPlateEditor({ plugins: MemoquayKit, value: [grid(rows), { type: 'p', children: [{ text: '' }] }] as Value });

/** What the table holds: per row, each cell's text with its spans when merged. */
const shape = (editor: SlateEditor) => (editor.children[0] as TElement).children.map((row) =>
  (row as TElement).children.map((c) => {
    const el = c as TElement & { colSpan?: number; rowSpan?: number };
    const text = editor.api.string(el as never) || '·';
    return (el.colSpan ?? 1) > 1 || (el.rowSpan ?? 1) > 1 ? `${text}[${el.colSpan ?? 1}x${el.rowSpan ?? 1}]` : text;
  }));

const selectCells = (editor: SlateEditor, from: number[], to: number[]) =>
  editor.tf.select({ anchor: editor.api.start([0, ...from])!, focus: editor.api.end([0, ...to])! });

describe('merge and split', { timeout: 30_000 }, () => {
  it.each<[string, number[], number[], string[][]]>([
    ['a row of two', [0, 0], [0, 1], [['ab[2x1]', 'c'], ['d', 'e', 'f'], ['g', 'h', 'i']]],
    ['a column of three', [0, 2], [2, 2], [['a', 'b', 'cfi[1x3]'], ['d', 'e'], ['g', 'h']]],
    ['a 2x2 block', [1, 1], [2, 2], [['a', 'b', 'c'], ['d', 'efhi[2x2]'], ['g']]],
  ])('merging %s joins the content into one spanning cell', (_name, from, to, expected) => {
    const editor = tableEditor([['a', 'b', 'c'], ['d', 'e', 'f'], ['g', 'h', 'i']]);
    selectCells(editor, from, to);
    editor.getTransforms(TablePlugin).table.merge();
    expect(shape(editor)).toEqual(expected);
  });

  it('splitting a merged 2x2 cell gives back four cells, the content in the first', () => {
    const editor = tableEditor([['a', 'b', 'c'], ['d', 'e', 'f'], ['g', 'h', 'i']]);
    selectCells(editor, [1, 1], [2, 2]);
    editor.getTransforms(TablePlugin).table.merge();
    editor.tf.select(editor.api.start([0, 1, 1])!);
    editor.getTransforms(TablePlugin).table.split();
    expect(shape(editor)).toEqual([['a', 'b', 'c'], ['d', 'efhi', '·'], ['g', '·', '·']]);
  });

  it('the merged cell keeps the first cell\'s colour and borders', () => {
    const editor = tableEditor([['a', 'b'], ['c', 'd']]);
    editor.tf.setNodes({ background: '#FE0000', borders: { top: { size: 0 } } } as never, { at: [0, 0, 0] });
    selectCells(editor, [0, 0], [0, 1]);
    mergeCells(editor);
    expect(shape(editor)).toEqual([['ab[2x1]'], ['c', 'd']]);
    expect((editor.children[0] as TElement).children[0]).toMatchObject({ children: [{ background: '#FE0000', borders: { top: { size: 0 } } }] });
  });

  it('merge then undo restores the grid in one step', () => {
    const editor = tableEditor([['a', 'b', 'c'], ['d', 'e', 'f']]);
    selectCells(editor, [0, 1], [1, 2]);
    editor.getTransforms(TablePlugin).table.merge();
    expect(shape(editor)).toEqual([['a', 'bcef[2x2]'], ['d']]);
    editor.undo();
    expect(shape(editor)).toEqual([['a', 'b', 'c'], ['d', 'e', 'f']]);
  });
});

describe('cell colours', () => {
  it('are 80 named colours, ten per row, from black to white then the hues and their shades', () => {
    expect(CELL_COLOR_ROWS).toHaveLength(8);
    expect(CELL_COLOR_ROWS.every((row) => row.length === 10)).toBe(true);
    expect(new Set(CELL_COLORS.map((c) => c.name)).size).toBe(80);
    expect(CELL_COLOR_ROWS[0][0]).toEqual({ name: 'black', value: '#000000' });
    expect(CELL_COLOR_ROWS[0][9]).toEqual({ name: 'white', value: '#FFFFFF' });
    expect(CELL_COLOR_ROWS[1].map((c) => c.value)).toEqual(['#980100', '#FE0000', '#FE9900', '#FEFF00', '#00FF00', '#00FFFF', '#4B85E8', '#1300FF', '#9900FF', '#FF00FF']);
    expect(CELL_COLOR_ROWS[2][0].name).toBe('light red berry 3');
    expect(CELL_COLOR_ROWS[7][9].name).toBe('dark magenta 3');
    expect(CELL_COLORS.every((c) => /^#[0-9A-F]{6}$/.test(c.value))).toBe(true);
  });

  it('go to every selected cell, or to the caret\'s cell; Clear removes them', () => {
    const editor = tableEditor([['a', 'b'], ['c', 'd']]);
    selectCells(editor, [0, 0], [1, 0]);
    setCellsBackground(editor, '#FE0000');
    const bg = () => (editor.children[0] as TElement).children.map((r) => (r as TElement).children.map((c) => (c as { background?: string }).background ?? ''));
    expect(bg()).toEqual([['#FE0000', ''], ['#FE0000', '']]);
    expect(currentBackground(editor)).toBe('#FE0000');
    editor.tf.select(editor.api.start([0, 1, 1])!);
    setCellsBackground(editor, '#00FF00');
    expect(bg()).toEqual([['#FE0000', ''], ['#FE0000', '#00FF00']]);
    selectCells(editor, [0, 0], [1, 1]);
    setCellsBackground(editor, undefined);
    expect(bg()).toEqual([['', ''], ['', '']]);
  });
});

describe('the table toolbar', () => {
  it('shows the single-cell tools while the caret is in a cell; a row inserted after grows the table', async () => {
    const editor = tableEditor([['a', 'b'], ['c', 'd']]);
    const root = createRoot(document.body.appendChild(document.createElement('div')));
    await act(async () => root.render(<Plate editor={editor}><Editor /></Plate>));
    expect(document.querySelector('[data-table-toolbar]')).toBeNull();
    editor.tf.select(editor.api.start([0, 0, 0])!);
    await act(async () => editor.tf.focus());
    await vi.waitFor(() => expect(document.querySelector('[data-table-toolbar]')).not.toBeNull());
    const labels = [...document.querySelectorAll('[data-table-toolbar] button')].map((b) => b.getAttribute('aria-label'));
    expect(labels).toEqual([
      'Background color', 'Cell borders', 'Delete table', 'Insert row before', 'Insert row after', 'Delete row',
      'Insert column before', 'Insert column after', 'Delete column',
    ]);
    await act(async () => document.querySelector<HTMLButtonElement>('[data-table-toolbar] [aria-label="Insert row after"]')!.click());
    expect(shape(editor)).toEqual([['a', 'b'], ['·', '·'], ['c', 'd']]);
    await act(async () => root.unmount());
    document.body.innerHTML = '';
  }, 30_000);
});
