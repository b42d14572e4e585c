// A diagram drawn from its source text: the source beside (or, on narrow
// screens, below) its preview. Read-only notes show the drawing alone.
import type { TElement } from 'platejs';
import { PlateElement, useEditorRef, useReadOnly, useSelected, type PlateElementProps } from 'platejs/react';
import { useCallback, type ChangeEvent, type SyntheticEvent } from 'react';
import { Button } from '../../../ui/button';
import { cn } from '../../../ui/cn';
import { saveExport } from '../../../noteExport/save';
import { drawingToPng, EXPORT_NAME } from './exportPng';
import { usePreview, type PreviewState } from './preview';
import {
  DRAWING_MODES, DRAWING_TYPES, isDrawingMode, isDrawingType, plantUmlBase, PLANTUML_OFF, renderDrawingTidily,
  type DrawingMode, type DrawingType,
} from './render';
import { readDrawingTheme } from './theme';

export const SOURCE_PLACEHOLDER = 'Enter your code here...';
export const PREVIEW_LOADING = 'Loading...';
export const PREVIEW_RENDERING = 'Rendering...';
export const PREVIEW_EMPTY = 'Preview will appear here';
export const DRAWING_ALT = 'Code drawing';

export interface DrawingData {
  code: string;
  drawingType: DrawingType;
  drawingMode: DrawingMode;
}

/** The element's `data` with defaults for anything missing or unknown. */
export function drawingData(element: TElement): DrawingData {
  const raw = ((element as { data?: unknown }).data ?? {}) as Record<string, unknown>;
  return {
    code: typeof raw.code === 'string' ? raw.code : '',
    drawingType: isDrawingType(raw.drawingType) ? raw.drawingType : 'Mermaid',
    drawingMode: isDrawingMode(raw.drawingMode) ? raw.drawingMode : 'Both',
  };
}

const draw = ({ type, code }: { type: DrawingType; code: string }) => renderDrawingTidily(type, code, readDrawingTheme());

const plantUmlOff = (data: DrawingData) => data.drawingType === 'PlantUml' && !plantUmlBase();

function useDrawing(data: DrawingData): PreviewState {
  return usePreview({ type: data.drawingType, code: data.code }, `${data.drawingType}\n${data.code}`, draw, !plantUmlOff(data));
}

function Preview({ data, state: { image, loading }, className }: { data: DrawingData; state: PreviewState; className?: string }) {
  const off = plantUmlOff(data);
  let body;
  if (off && data.code.trim()) body = <p className="max-w-sm text-center text-sm text-muted-foreground" role="status">{PLANTUML_OFF}</p>;
  else if (loading) body = <span className="text-sm text-muted-foreground">{PREVIEW_LOADING}</span>;
  else if (image) body = <img src={image} alt={DRAWING_ALT} draggable={false} className="max-h-[36rem] max-w-full object-contain" />;
  else body = <span className="text-sm text-muted-foreground">{data.code.trim() ? PREVIEW_RENDERING : PREVIEW_EMPTY}</span>;
  return (
    <div data-drawing-preview="" className={cn('flex min-h-[300px] flex-1 items-center justify-center overflow-auto p-3', className)}>
      {body}
    </div>
  );
}

const ownEvent = (event: SyntheticEvent) => event.stopPropagation();

const selectClass = 'h-7 rounded-md border border-input bg-background px-1.5 text-xs shadow-xs outline-none focus-visible:border-ring';

export function CodeDrawingElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const selected = useSelected();
  const data = drawingData(props.element);
  const preview = useDrawing(data);

  const write = useCallback((patch: Partial<DrawingData>) => {
    const path = editor.api.findPath(props.element);
    if (!path) return;
    editor.tf.setNodes({ data: { ...drawingData(props.element), ...patch } } as Partial<TElement>, { at: path });
  }, [editor, props.element]);

  const remove = () => {
    const path = editor.api.findPath(props.element);
    if (path) editor.tf.removeNodes({ at: path });
  };

  const exportImage = async () => {
    if (!preview.image) return;
    try {
      await saveExport({ name: EXPORT_NAME, type: 'image/png', bytes: await drawingToPng(preview.image) });
    } catch (error) {
      console.error('[editor] code drawing export failed', error);
    }
  };

  const showCode = data.drawingMode !== 'Image';
  const showImage = data.drawingMode !== 'Code';

  // Readers get the view its author chose, without controls.
  if (readOnly) {
    return (
      <PlateElement {...props} className="my-2">
        <div contentEditable={false} data-code-drawing="" className="flex flex-col-reverse rounded-md border border-border md:flex-row">
          {showCode && (
            <pre data-drawing-source=""
              className={cn('flex-1 overflow-x-auto whitespace-pre-wrap bg-muted/40 p-3 font-mono text-sm',
                showImage && 'border-t border-border md:border-t-0 md:border-r')}>{data.code}</pre>
          )}
          {showImage && <Preview data={data} state={preview} />}
        </div>
        {props.children}
      </PlateElement>
    );
  }

  return (
    <PlateElement {...props} className="my-2">
      <div contentEditable={false} data-code-drawing=""
        className={cn('group relative rounded-md border border-border', selected && 'ring-1 ring-ring/50')}>
        {selected && (
          <div role="toolbar" aria-label="Code drawing" data-drawing-popover=""
            className="absolute -top-10 right-0 z-20 flex gap-1 rounded-md border border-border bg-popover p-1 shadow-md">
            <Button size="xs" variant="ghost" disabled={!preview.image} onMouseDown={(e) => e.preventDefault()} onClick={() => void exportImage()}>Export</Button>
            <Button size="xs" variant="ghost" onMouseDown={(e) => e.preventDefault()} onClick={remove}>Delete</Button>
          </div>
        )}
        <div onMouseDown={ownEvent} onClick={ownEvent} onKeyDown={ownEvent}
          className="absolute right-2 top-2 z-10 flex gap-1 opacity-0 transition-opacity focus-within:opacity-100 group-hover:opacity-100">
          <select aria-label="Diagram type" value={data.drawingType} className={selectClass}
            onChange={(e: ChangeEvent<HTMLSelectElement>) => write({ drawingType: e.target.value as DrawingType })}>
            {DRAWING_TYPES.map((t) => <option key={t} value={t}>{t}</option>)}
          </select>
          <select aria-label="View" value={data.drawingMode} className={selectClass}
            onChange={(e: ChangeEvent<HTMLSelectElement>) => write({ drawingMode: e.target.value as DrawingMode })}>
            {DRAWING_MODES.map((m) => <option key={m} value={m}>{m}</option>)}
          </select>
        </div>
        <div className="flex min-h-[300px] flex-col-reverse md:flex-row">
          {showCode && (
            <textarea value={data.code} placeholder={SOURCE_PLACEHOLDER} spellCheck={false} aria-label="Diagram source"
              onChange={(e) => write({ code: e.target.value })}
              // The note's own keys and clipboard handling (block deletion, the slash menu,
              // markdown paste) stay out of the source.
              onKeyDown={ownEvent} onPaste={ownEvent} onCopy={ownEvent} onCut={ownEvent} onDrop={ownEvent}
              // A click here selecting the block would hand the keyboard back to the note.
              onMouseDown={ownEvent} onClick={ownEvent}
              className={cn('min-h-[300px] flex-1 resize-none bg-muted/40 p-3 font-mono text-sm outline-none placeholder:text-muted-foreground',
                showImage && 'border-t border-border md:border-t-0 md:border-r')} />
          )}
          {/* Kept mounted in code view, so switching back shows the drawing at once. */}
          <Preview data={data} state={preview} className={cn(!showImage && 'hidden')} />
        </div>
      </div>
      {props.children}
    </PlateElement>
  );
}
