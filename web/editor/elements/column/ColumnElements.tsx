// Column groups: a popover over a group holding the caret offers the layouts
// and delete; each column has a dashed outline and a grip while editable that
// drags it to another place in its group.
import { GripVertical, Trash2 } from 'lucide-react';
import { PathApi, type TElement } from 'platejs';
import { PlateElement, useEditorRef, useEditorSelector, useFocused, useReadOnly, type PlateElementProps } from 'platejs/react';
import { useState, type DragEvent, type ReactNode } from 'react';
import { cn } from '../../../ui/cn';
import { Popover, PopoverAnchor, PopoverContent } from '../../../ui/popover';
import { COLUMN_LAYOUTS, currentLayout, moveColumn, setColumnLayout, type ColumnLayout } from './columnLayout';

export const COLUMN_GRIP_TOOLTIP = 'Drag to move column';

const widthOf = (element: TElement) => {
  const width = (element as { width?: unknown }).width;
  return typeof width === 'string' ? width : undefined;
};

function LayoutIcon({ layout }: { layout: ColumnLayout }): ReactNode {
  const total = layout.widths.reduce((a, w) => a + Number.parseFloat(w), 0);
  let x = 1;
  return (
    <svg viewBox="0 0 22 14" className="h-3.5 w-5" aria-hidden="true">
      {layout.widths.map((w, i) => {
        const width = (Number.parseFloat(w) / total) * 20 - 1;
        const rect = <rect key={i} x={x} y={1} width={width} height={12} rx={1.5} fill="none" stroke="currentColor" strokeWidth={1.3} />;
        x += width + 1;
        return rect;
      })}
    </svg>
  );
}

export function ColumnGroupElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const element = props.element;
  const focused = useFocused();
  const holdsCaret = useEditorSelector((ed) => {
    const path = ed.selection && ed.api.findPath(element);
    return !!path && PathApi.isAncestor(path, ed.selection!.anchor.path);
  }, [element]);
  const open = !readOnly && focused && holdsCaret;
  const widths = element.children.map((c) => widthOf(c as TElement));
  const active = currentLayout(widths);

  const relay = (layout: ColumnLayout) => {
    const path = editor.api.findPath(element);
    if (path) setColumnLayout(editor, path, layout.widths);
  };
  const remove = () => {
    const path = editor.api.findPath(element);
    if (path) editor.tf.removeNodes({ at: path });
    editor.tf.focus();
  };

  return (
    <PlateElement {...props} className="my-2">
      <Popover open={open}>
        <PopoverAnchor asChild>
          <div className="flex gap-2" data-column-group="">{props.children}</div>
        </PopoverAnchor>
        {open && (
          <PopoverContent side="top" align="center" className="flex w-auto items-center gap-0.5 p-1"
            data-column-toolbar="" onOpenAutoFocus={(e) => e.preventDefault()} onCloseAutoFocus={(e) => e.preventDefault()}>
            {COLUMN_LAYOUTS.map((layout) => (
              <button key={layout.label} type="button" aria-label={layout.label} title={layout.label}
                aria-pressed={active?.label === layout.label}
                onMouseDown={(e) => e.preventDefault()} onClick={() => relay(layout)}
                className={cn('flex h-7 items-center rounded-sm px-1.5 text-muted-foreground hover:bg-accent hover:text-accent-foreground',
                  active?.label === layout.label && 'bg-accent text-accent-foreground')}>
                <LayoutIcon layout={layout} />
              </button>
            ))}
            <span className="mx-1 h-5 w-px bg-border" />
            <button type="button" aria-label="Delete" title="Delete" onMouseDown={(e) => e.preventDefault()} onClick={remove}
              className="flex size-7 items-center justify-center rounded-sm text-muted-foreground hover:bg-destructive/10 hover:text-destructive">
              <Trash2 className="size-4" />
            </button>
          </PopoverContent>
        )}
      </Popover>
    </PlateElement>
  );
}

// The column being dragged by its grip: drags carry no node, and a drop is
// taken only from a column of the same group.
const COLUMN_DRAG_TYPE = 'application/x-scribbix-column';
let dragged: TElement | null = null;

export function ColumnElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const element = props.element;
  const [dropSide, setDropSide] = useState<'left' | 'right' | null>(null);

  /** The group's path and this column's index, when the dragged column shares the group. */
  const target = () => {
    const path = dragged && editor.api.findPath(element);
    const from = dragged && editor.api.findPath(dragged);
    if (!path || !from || !PathApi.equals(PathApi.parent(path), PathApi.parent(from))) return null;
    return { group: PathApi.parent(path), index: path[path.length - 1], from: from[from.length - 1] };
  };
  const sideOf = (event: DragEvent<HTMLElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return event.clientX < box.left + box.width / 2 ? 'left' : 'right';
  };

  const dropProps = readOnly ? {} : {
    onDragOver: (event: DragEvent<HTMLElement>) => {
      if (!event.dataTransfer.types.includes(COLUMN_DRAG_TYPE) || !target()) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = 'move';
      const side = sideOf(event);
      if (side !== dropSide) setDropSide(side);
    },
    onDragLeave: (event: DragEvent<HTMLElement>) => {
      if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setDropSide(null);
    },
    onDrop: (event: DragEvent<HTMLElement>) => {
      const at = event.dataTransfer.types.includes(COLUMN_DRAG_TYPE) ? target() : null;
      setDropSide(null);
      if (!at) return;
      event.preventDefault();
      event.stopPropagation();
      moveColumn(editor, at.group, at.from, at.index + (sideOf(event) === 'right' ? 1 : 0));
    },
  };

  return (
    <PlateElement {...props} attributes={{ ...props.attributes, 'data-column': '', ...dropProps } as typeof props.attributes}
      className={cn('group/column relative min-w-0 flex-auto rounded-md px-2 py-1', !readOnly && 'border border-dashed border-border')}
      style={{ width: widthOf(element) }}>
      {!readOnly && (
        <div contentEditable={false} title={COLUMN_GRIP_TOOLTIP} aria-label={COLUMN_GRIP_TOOLTIP} data-column-grip="" draggable
          onDragStart={(event) => {
            // The editor's own drag handling would carry the text instead.
            event.stopPropagation();
            dragged = element;
            event.dataTransfer.effectAllowed = 'move';
            event.dataTransfer.setData(COLUMN_DRAG_TYPE, '');
            const column = event.currentTarget.parentElement;
            if (column) {
              const box = column.getBoundingClientRect();
              event.dataTransfer.setDragImage(column, event.clientX - box.left, event.clientY - box.top);
            }
          }}
          onDragEnd={() => { dragged = null; }}
          className="absolute -top-2.5 left-1/2 z-10 flex h-4 w-6 -translate-x-1/2 cursor-grab select-none items-center justify-center rounded-sm bg-background text-muted-foreground opacity-0 group-hover/column:opacity-100">
          <GripVertical className="size-3 rotate-90" />
        </div>
      )}
      {dropSide && (
        <div contentEditable={false} aria-hidden="true" data-column-drop={dropSide}
          className={cn('pointer-events-none absolute inset-y-0 w-0.5 rounded-full bg-primary', dropSide === 'left' ? '-left-1.5' : '-right-1.5')} />
      )}
      {props.children}
    </PlateElement>
  );
}
