// Column groups: the layouts offered, how a group is kept sound after every
// change, and re-laying a group into other widths.
import { setColumns } from '@platejs/layout';
import { createPlatePlugin } from 'platejs/react';
import { ElementApi, KEYS, type Path, type SlateEditor, type TElement } from 'platejs';

export type ColumnLayout = { label: string; widths: string[] };

export const COLUMN_LAYOUTS: readonly ColumnLayout[] = [
  { label: '50/50', widths: ['50%', '50%'] },
  { label: '33/33/33', widths: ['33%', '33%', '33%'] },
  { label: '70/30', widths: ['70%', '30%'] },
  { label: '30/70', widths: ['30%', '70%'] },
  { label: '25/50/25', widths: ['25%', '50%', '25%'] },
];

const parseWidth = (width: unknown): number => {
  const n = Number.parseFloat(typeof width === 'string' ? width : String(width ?? ''));
  return Number.isFinite(n) ? n : 0;
};

/** Rounding to hundredths leaves at most this much off 100 (33.33 × 3). */
const WIDTH_TOLERANCE = 0.05;

/**
 * The widths a group's columns get so that they add up to 100: the difference
 * shared equally, each written as a percentage rounded to hundredths; null when
 * they already add up.
 */
export function normalizedWidths(widths: readonly unknown[]): string[] | null {
  const numbers = widths.map(parseWidth);
  const sum = numbers.reduce((a, b) => a + b, 0);
  if (Math.abs(sum - 100) < WIDTH_TOLERANCE) return null;
  const share = (100 - sum) / numbers.length;
  return numbers.map((w) => `${Math.round((w + share) * 100) / 100}%`);
}

const isColumn = (node: unknown): node is TElement => ElementApi.isElement(node) && node.type === KEYS.column;

/**
 * The column element, keeping every column group sound: a group holding only
 * a paragraph, or no column, is unwrapped; a group of one column gives its
 * blocks back to the page; an empty column goes; widths always add up to 100.
 * It replaces the framework's column plugin (registered after the group's, it
 * takes its key), whose normalisation writes unrounded widths and, comparing
 * sums exactly, keeps rewriting them.
 */
export const ColumnItemPlugin = createPlatePlugin({
  key: KEYS.column,
  node: { isContainer: true, isElement: true, isStrictSiblings: true },
}).overrideEditor(({ editor, tf: { normalizeNode } }) => ({
  transforms: {
    normalizeNode(entry) {
      const [node, path] = entry;
      if (ElementApi.isElement(node) && node.type === KEYS.columnGroup) {
        const first = node.children[0] as TElement | undefined;
        if ((node.children.length === 1 && first?.type === KEYS.p) || !node.children.some(isColumn)) {
          editor.tf.unwrapNodes({ at: path });
          return;
        }
        if (node.children.length < 2) {
          editor.tf.withoutNormalizing(() => {
            editor.tf.unwrapNodes({ at: path });
            editor.tf.unwrapNodes({ at: path });
          });
          return;
        }
        const widths = normalizedWidths(node.children.map((c) => (c as { width?: unknown }).width));
        if (widths) {
          editor.tf.withoutNormalizing(() => {
            widths.forEach((width, i) => editor.tf.setNodes({ width } as Partial<TElement>, { at: [...path, i] }));
          });
          return;
        }
      }
      if (isColumn(node) && node.children.length === 0) {
        editor.tf.removeNodes({ at: path });
        return;
      }
      normalizeNode(entry);
    },
  },
}));

/**
 * Lays the group at `path` out in `widths`: the same number of columns keep
 * their content; more columns are added holding an empty paragraph; fewer
 * move the content of the removed trailing columns into the last kept one.
 */
export function setColumnLayout(editor: SlateEditor, path: Path, widths: string[]): void {
  setColumns(editor, { at: path, widths });
}

/** The layout a group is in, matched on rounded widths (33.33 % reads as 33 %). */
export function currentLayout(widths: readonly unknown[]): ColumnLayout | undefined {
  const rounded = widths.map((w) => Math.round(parseWidth(w)));
  return COLUMN_LAYOUTS.find((l) => l.widths.length === rounded.length && l.widths.every((w, i) => Math.round(parseWidth(w)) === rounded[i]));
}

/**
 * Moves the column at `from` of the group at `groupPath` so that it lands
 * before the column now at `before` (the column count puts it last). Its
 * width goes with it; a drop on its own place changes nothing.
 */
export function moveColumn(editor: SlateEditor, groupPath: Path, from: number, before: number): void {
  const group = editor.api.node<TElement>(groupPath)?.[0];
  if (!group || from < 0 || from >= group.children.length || before < 0 || before > group.children.length) return;
  const to = before > from ? before - 1 : before;
  if (to === from) return;
  editor.tf.moveNodes({ at: [...groupPath, from], to: [...groupPath, to] });
}
