// Tables: columns and rows resized by dragging cell edges; a toolbar over a
// table holding the caret (cell colour, borders, split, rows and columns,
// delete) or, 150 ms after several cells are selected, colour, merge and borders.
import {
  setTableColSize, setTableRowSize,
} from '@platejs/table';
import {
  TablePlugin, TableProvider, useOverrideColSize, useOverrideRowSize, useSelectedCells, useTableBordersDropdownMenuContentState,
  useTableCellElement, useTableColSizes, useTableElement, useTableMergeState,
} from '@platejs/table/react';
import {
  ArrowDownToLine, ArrowLeftToLine, ArrowRightToLine, ArrowUpToLine, Check, Combine, Grid2x2, PaintBucket, SquareSplitHorizontal, Trash2,
  Rows3, Columns3,
} from 'lucide-react';
import type { TTableCellElement } from 'platejs';
import {
  PlateElement, useEditorPlugin, useEditorRef, useEditorSelector, useReadOnly, useSelected, withHOC, type PlateElementProps,
} from 'platejs/react';
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { cn } from '../../../ui/cn';
import {
  DropdownMenu, DropdownMenuCheckboxItem, DropdownMenuContent, DropdownMenuItem, DropdownMenuLabel, DropdownMenuSeparator, DropdownMenuTrigger,
} from '../../../ui/dropdown-menu';
import { Popover, PopoverAnchor, PopoverContent } from '../../../ui/popover';
import { CELL_COLOR_ROWS } from './cellColors';
import { currentBackground, mergeCells, setCellsBackground, targetCells } from './tableActions';

export const DEFAULT_COLUMN_WIDTH = 120;
export const MIN_COLUMN_WIDTH = 48;
export const MULTI_CELL_TOOLBAR_DELAY_MS = 150;

export const TableElement = withHOC(TableProvider, function TableElement(props: PlateElementProps) {
  const readOnly = useReadOnly();
  const { marginLeft, props: tableProps } = useTableElement();
  const colSizes = useTableColSizes();
  useSelectedCells();
  const widths = colSizes.map((w) => w || DEFAULT_COLUMN_WIDTH);
  const table = (
    <div className="overflow-x-auto pb-1" style={{ paddingLeft: marginLeft || undefined }}>
      <table className="table-fixed border-collapse text-sm" style={{ width: widths.reduce((a, b) => a + b, 0) }} {...tableProps}>
        <colgroup contentEditable={false}>
          {widths.map((w, i) => <col key={i} style={{ width: w }} />)}
        </colgroup>
        <tbody className="min-w-full">{props.children}</tbody>
      </table>
    </div>
  );
  return (
    <PlateElement {...props} className="my-2">
      {readOnly ? table : <TableToolbar>{table}</TableToolbar>}
    </PlateElement>
  );
});

function TableToolbar({ children }: { children: ReactNode }) {
  const selected = useSelected();
  const collapsed = useEditorSelector((ed) => ed.api.isCollapsed(), []);
  const multi = useEditorSelector((ed) => ed.api.isExpanded() && targetCells(ed).length > 1, []);
  const [multiShown, setMultiShown] = useState(false);
  useEffect(() => {
    if (!(selected && multi)) {
      setMultiShown(false);
      return;
    }
    const timer = setTimeout(() => setMultiShown(true), MULTI_CELL_TOOLBAR_DELAY_MS);
    return () => clearTimeout(timer);
  }, [selected, multi]);
  const single = selected && collapsed;
  const open = single || multiShown;
  return (
    <Popover open={open}>
      <PopoverAnchor asChild>{children}</PopoverAnchor>
      {open && (
        <PopoverContent side="top" align="start" className="flex w-auto items-center gap-0.5 p-1" data-table-toolbar=""
          onOpenAutoFocus={(e) => e.preventDefault()} onCloseAutoFocus={(e) => e.preventDefault()}>
          {single ? <SingleCellTools /> : <MultiCellTools />}
        </PopoverContent>
      )}
    </Popover>
  );
}

function ToolButton({ label, onClick, children, destructive }: { label: string; onClick: () => void; children: ReactNode; destructive?: boolean }) {
  return (
    <button type="button" aria-label={label} title={label} onMouseDown={(e) => e.preventDefault()} onClick={onClick}
      className={cn('flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground [&_svg]:size-4',
        destructive && 'hover:bg-destructive/10 hover:text-destructive')}>
      {children}
    </button>
  );
}

const Divider = () => <span className="mx-0.5 h-5 w-px bg-border" />;

function SingleCellTools() {
  const { editor, tf } = useEditorPlugin(TablePlugin);
  const { canSplit } = useTableMergeState();
  const run = (action: () => void) => () => {
    action();
    editor.tf.focus();
  };
  return (
    <>
      <BackgroundMenu />
      {canSplit && <ToolButton label="Split cell" onClick={run(() => tf.table.split())}><SquareSplitHorizontal /></ToolButton>}
      <BordersMenu />
      <ToolButton label="Delete table" destructive onClick={run(() => tf.remove.table())}><Trash2 /></ToolButton>
      <Divider />
      <ToolButton label="Insert row before" onClick={run(() => tf.insert.tableRow({ before: true }))}><ArrowUpToLine /></ToolButton>
      <ToolButton label="Insert row after" onClick={run(() => tf.insert.tableRow())}><ArrowDownToLine /></ToolButton>
      <ToolButton label="Delete row" destructive onClick={run(() => tf.remove.tableRow())}><Rows3 /></ToolButton>
      <Divider />
      <ToolButton label="Insert column before" onClick={run(() => tf.insert.tableColumn({ before: true }))}><ArrowLeftToLine /></ToolButton>
      <ToolButton label="Insert column after" onClick={run(() => tf.insert.tableColumn())}><ArrowRightToLine /></ToolButton>
      <ToolButton label="Delete column" destructive onClick={run(() => tf.remove.tableColumn())}><Columns3 /></ToolButton>
    </>
  );
}

function MultiCellTools() {
  const editor = useEditorRef();
  const { canMerge } = useTableMergeState();
  return (
    <>
      <BackgroundMenu />
      {canMerge && (
        <ToolButton label="Merge cells" onClick={() => { mergeCells(editor); editor.tf.focus(); }}><Combine /></ToolButton>
      )}
      <BordersMenu />
    </>
  );
}

function BackgroundMenu() {
  const editor = useEditorRef();
  const current = useEditorSelector((ed) => currentBackground(ed)?.toUpperCase(), []);
  const choose = (color: string | undefined) => {
    setCellsBackground(editor, color);
    editor.tf.focus();
  };
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label="Background color" title="Background color" onMouseDown={(e) => e.preventDefault()}
          className="flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground [&_svg]:size-4">
          <PaintBucket />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-auto" onCloseAutoFocus={(e) => e.preventDefault()}>
        <DropdownMenuLabel>Colors</DropdownMenuLabel>
        <div role="group" aria-label="Colors" className="grid grid-cols-10 gap-1 px-2 pb-1">
          {CELL_COLOR_ROWS.flat().map((c) => (
            <DropdownMenuItem key={c.name} aria-label={c.name} title={c.name} data-cell-color={c.name}
              onSelect={() => choose(c.value)}
              className="size-6 justify-center rounded-full border border-border p-0 focus:ring-2 focus:ring-ring"
              style={{ background: c.value }}>
              {current === c.value.toUpperCase() && <Check className={cn('size-3.5', isLight(c.value) ? 'text-black' : 'text-white')} />}
            </DropdownMenuItem>
          ))}
        </div>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={() => choose(undefined)}>Clear</DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

const isLight = (hex: string) => {
  const [r, g, b] = [1, 3, 5].map((i) => Number.parseInt(hex.slice(i, i + 2), 16));
  return r * 0.299 + g * 0.587 + b * 0.114 > 150;
};

function BordersMenu() {
  const editor = useEditorRef();
  const state = useTableBordersDropdownMenuContentState();
  const item = (label: string, checked: boolean, border: Parameters<typeof state.getOnSelectTableBorder>[0]) => (
    <DropdownMenuCheckboxItem checked={checked} onCheckedChange={() => { state.getOnSelectTableBorder(border)(); editor.tf.focus(); }}>
      {label}
    </DropdownMenuCheckboxItem>
  );
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger asChild>
        <button type="button" aria-label="Cell borders" title="Cell borders" onMouseDown={(e) => e.preventDefault()}
          className="flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-accent hover:text-accent-foreground [&_svg]:size-4">
          <Grid2x2 />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" onCloseAutoFocus={(e) => e.preventDefault()}>
        {item('Top Border', state.hasTopBorder, 'top')}
        {item('Right Border', state.hasRightBorder, 'right')}
        {item('Bottom Border', state.hasBottomBorder, 'bottom')}
        {item('Left Border', state.hasLeftBorder, 'left')}
        <DropdownMenuSeparator />
        {item('No Border', state.hasNoBorders, 'none')}
        {item('Outside Borders', state.hasOuterBorders, 'outer')}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export const TableRowElement = (props: PlateElementProps) => {
  const size = (props.element as { size?: number }).size;
  return <PlateElement {...props} as="tr" style={{ height: size || undefined }} />;
};

const borderWidth = (b: { size?: number } | undefined) => (b?.size === 0 ? 0 : 1);

export function TableCellElement(props: PlateElementProps) {
  const readOnly = useReadOnly();
  const el = props.element as TTableCellElement & { background?: string };
  const header = el.type === 'th';
  const { borders, colIndex, rowIndex, selected, minHeight } = useTableCellElement();
  return (
    <PlateElement {...props} as={header ? 'th' : 'td'}
      attributes={{ ...props.attributes, colSpan: el.colSpan, rowSpan: el.rowSpan } as typeof props.attributes}
      className={cn('relative border-solid border-border px-3 py-2 text-left align-top', header && 'bg-muted font-semibold',
        selected && 'after:pointer-events-none after:absolute after:inset-0 after:bg-primary/15')}
      style={{
        background: el.background || undefined,
        borderTopWidth: rowIndex === 0 || borders.top ? borderWidth(borders.top) : 0,
        borderLeftWidth: borders.left ? borderWidth(borders.left) : 0,
        borderRightWidth: borderWidth(borders.right),
        borderBottomWidth: borderWidth(borders.bottom),
        height: minHeight || undefined,
      }}>
      {props.children}
      {!readOnly && <ResizeHandles colIndex={colIndex} rowIndex={rowIndex} />}
    </PlateElement>
  );
}

/**
 * Dragging a cell's right edge resizes its column (never below 48 px), its
 * bottom edge its row; the size is drawn live and stored on release.
 */
function ResizeHandles({ colIndex, rowIndex }: { colIndex: number; rowIndex: number }) {
  const editor = useEditorRef();
  const overrideCol = useOverrideColSize();
  const overrideRow = useOverrideRowSize();
  const cellRef = useRef<HTMLDivElement>(null);

  const drag = (axis: 'x' | 'y') => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const cell = cellRef.current?.closest('td,th') as HTMLElement | null;
    const tableEl = cell?.closest('table');
    if (!cell || !tableEl) return;
    const start = axis === 'x' ? e.clientX : e.clientY;
    const startSize = axis === 'x'
      ? (tableEl.querySelectorAll('col')[colIndex] as HTMLElement | undefined)?.getBoundingClientRect().width || cell.getBoundingClientRect().width
      : (cell.parentElement as HTMLElement).getBoundingClientRect().height;
    const min = axis === 'x' ? MIN_COLUMN_WIDTH : 0;
    const sizeAt = (ev: PointerEvent) => Math.max(min, Math.round(startSize + (axis === 'x' ? ev.clientX : ev.clientY) - start));
    const move = (ev: PointerEvent) => (axis === 'x' ? overrideCol(colIndex, sizeAt(ev)) : overrideRow(rowIndex, sizeAt(ev)));
    const up = (ev: PointerEvent) => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      const size = sizeAt(ev);
      // The table to resize is the one holding this cell, wherever the caret is.
      const node = editor.api.toSlateNode(cell);
      const path = node ? editor.api.findPath(node) : undefined;
      if (axis === 'x') {
        setTableColSize(editor, { colIndex, width: size }, path ? { at: path } : undefined);
        overrideCol(colIndex, null);
      } else {
        setTableRowSize(editor, { rowIndex, height: size }, path ? { at: path } : undefined);
        overrideRow(rowIndex, null);
      }
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return (
    <div ref={cellRef} contentEditable={false} className="select-none">
      <div data-resize-column={colIndex} onPointerDown={drag('x')}
        className="absolute -right-1 top-0 z-10 h-full w-2 cursor-col-resize opacity-0 hover:bg-primary/40 hover:opacity-100" />
      <div data-resize-row={rowIndex} onPointerDown={drag('y')}
        className="absolute -bottom-1 left-0 z-10 h-2 w-full cursor-row-resize opacity-0 hover:bg-primary/40 hover:opacity-100" />
    </div>
  );
}
