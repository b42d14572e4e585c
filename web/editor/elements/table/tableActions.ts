// What the table toolbar does, over the selected cells or the cell holding
// the caret.
import { getTableGridAbove, mergeTableCells, setCellBackground } from '@platejs/table';
import { KEYS, type SlateEditor, type TElement } from 'platejs';

/** The selected cells; the caret's cell when the selection stays in one. */
export function targetCells(editor: SlateEditor): TElement[] {
  return getTableGridAbove(editor, { format: 'cell' }).map(([cell]) => cell as TElement);
}

/** A background colour for every target cell; undefined clears it. */
export function setCellsBackground(editor: SlateEditor, color: string | undefined): void {
  const cells = targetCells(editor);
  if (color === undefined) {
    editor.tf.withoutNormalizing(() => {
      for (const cell of cells) {
        const path = editor.api.findPath(cell);
        if (path) editor.tf.unsetNodes('background', { at: path });
      }
    });
    return;
  }
  setCellBackground(editor, { color, selectedCells: cells });
}

/** The common background of the target cells, if they share one. */
export function currentBackground(editor: SlateEditor): string | undefined {
  const colours = new Set(targetCells(editor).map((c) => (c as { background?: string }).background));
  return colours.size === 1 ? [...colours][0] : undefined;
}

const span = (cell: TElement, key: 'colSpan' | 'rowSpan') => {
  const n = (cell as Record<string, unknown>)[key];
  return typeof n === 'number' && n > 1 ? n : 1;
};

export const isMergedCell = (cell: TElement | undefined): boolean => !!cell && (span(cell, 'colSpan') > 1 || span(cell, 'rowSpan') > 1);

export const isCellType = (node: unknown): node is TElement =>
  !!node && typeof node === 'object' && ((node as TElement).type === KEYS.td || (node as TElement).type === KEYS.th);

/**
 * Merges the selected cells into one spanning cell that keeps the look of the
 * first (its background and borders): the framework's merge makes a fresh
 * cell, which would drop a colour the user had just given it.
 */
export function mergeCells(editor: SlateEditor): void {
  const cells = getTableGridAbove(editor, { format: 'cell' });
  if (cells.length < 2) return;
  const [first, at] = cells[0] as [TElement & { background?: string; borders?: unknown }, number[]];
  const look: Record<string, unknown> = {};
  if (first.background) look.background = first.background;
  if (first.borders) look.borders = first.borders;
  editor.tf.withoutNormalizing(() => {
    mergeTableCells(editor);
    if (Object.keys(look).length) editor.tf.setNodes(look as Partial<TElement>, { at });
  });
}
