// Display and inline maths: typeset by KaTeX; in an editable note a click
// opens the source editor, and a newly made empty equation opens it at once.
import { PathApi, type TElement } from 'platejs';
import { PlateElement, useEditorRef, useReadOnly, useSelected, type PlateElementProps } from 'platejs/react';
import { useEffect, useState } from 'react';
import { Button } from '../../../ui/button';
import { cn } from '../../../ui/cn';
import { Popover, PopoverAnchor, PopoverContent } from '../../../ui/popover';
import { loadKatex, texToHtml } from './tex';
import { texOf, useEquationSource } from './useEquationSource';

export const EMPTY_DISPLAY_EQUATION = 'Add a Tex equation';
export const EMPTY_INLINE_EQUATION = 'New equation';
export const INLINE_EQUATION_PLACEHOLDER = 'E = mc^2';
export const DISPLAY_EQUATION_PLACEHOLDER = String.raw`f(x) = \begin{cases}
  x^2, &\quad x > 0 \\
  0, &\quad x = 0 \\
  -x^2, &\quad x < 0
\end{cases}`;

/** `tex` typeset; its source text until KaTeX has loaded. */
export function Tex({ tex, className }: { tex: string; className?: string }) {
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void loadKatex().then((katex) => {
      if (live) setHtml(texToHtml(katex, tex));
    });
    return () => {
      live = false;
    };
  }, [tex]);
  if (html === null) return <code className={className}>{tex}</code>;
  return <span data-tex="" className={className} dangerouslySetInnerHTML={{ __html: html }} />;
}

function SourceEditor({ element, inline, onClose }: {
  element: TElement; inline: boolean; onClose: (leave?: 'before' | 'after') => void;
}) {
  const source = useEquationSource(element, { inline, onClose });
  return (
    <PopoverContent align="start" className={cn('flex flex-col gap-2 p-2', inline ? 'w-80' : 'w-[28rem]')}
      data-equation-editor=""
      // The note taking focus back as it settles does not close it; a click elsewhere does.
      onFocusOutside={(e) => e.preventDefault()}
      onEscapeKeyDown={(e) => {
        e.preventDefault();
        source.dismiss();
      }}>
      <textarea autoFocus value={source.value} onChange={source.onChange} onKeyDown={source.onKeyDown}
        onFocus={(e) => e.currentTarget.select()}
        aria-label="Equation source" spellCheck={false}
        placeholder={inline ? INLINE_EQUATION_PLACEHOLDER : DISPLAY_EQUATION_PLACEHOLDER}
        rows={inline ? 2 : 5}
        className="min-h-9 w-full resize-y rounded-sm border border-input bg-transparent px-2 py-1.5 font-mono text-sm outline-none placeholder:text-muted-foreground focus-visible:border-ring" />
      <Button size="xs" className="self-end" onClick={source.submit}>Done</Button>
    </PopoverContent>
  );
}

/**
 * Open state of an equation's editor: on click, and at once for an empty one
 * made here with the caret in it ("$$", a menu). Only when it appears: an
 * empty equation met later (the caret arriving, the note taking focus) waits
 * for a click, so keys meant for the note never land in its source.
 */
function useEquationEditor(element: TElement, inline: boolean) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const [openAtOnce] = useState(() => {
    const caret = editor.selection?.anchor.path;
    const path = !readOnly && caret && texOf(element) === '' ? editor.api.findPath(element) : undefined;
    return !!path && PathApi.isAncestor(path, caret!);
  });
  const [open, setOpen] = useState(false);
  // After the note has placed its own caret and focus for the change that made it.
  useEffect(() => {
    if (!openAtOnce) return;
    const timer = setTimeout(() => setOpen(true), 0);
    return () => clearTimeout(timer);
  }, [openAtOnce]);

  const close = (leave?: 'before' | 'after') => {
    setOpen(false);
    const path = editor.api.findPath(element);
    if (!path) return;
    if (inline) {
      const point = leave === 'before' ? editor.api.before(path) : editor.api.after(path);
      if (point) editor.tf.select(point);
    } else {
      editor.tf.select(path);
    }
    editor.tf.focus();
  };
  // Closed from outside (a click elsewhere): the caret stays where that click put it.
  return { open: open && !readOnly, setOpen: (next: boolean) => setOpen(next && !readOnly), close, readOnly };
}

export function EquationElement(props: PlateElementProps) {
  const tex = texOf(props.element);
  const { open, setOpen, close, readOnly } = useEquationEditor(props.element, false);
  const selected = useSelected();
  return (
    <PlateElement {...props} className="my-2">
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverAnchor asChild>
          <div contentEditable={false} data-equation="" role={readOnly ? undefined : 'button'}
            className={cn('rounded-md px-2 py-3 text-center', !readOnly && 'cursor-pointer hover:bg-muted/60',
              (selected || open) && !readOnly && 'bg-muted/60 ring-1 ring-ring/40')}
            onMouseDown={(e) => { if (!readOnly) e.preventDefault(); }}
            onClick={() => setOpen(true)}>
            {tex ? <Tex tex={tex} className="block overflow-x-auto" />
              : <span className="text-sm text-muted-foreground">{EMPTY_DISPLAY_EQUATION}</span>}
          </div>
        </PopoverAnchor>
        {open && <SourceEditor element={props.element} inline={false} onClose={close} />}
      </Popover>
      {props.children}
    </PlateElement>
  );
}

export function InlineEquationElement(props: PlateElementProps) {
  const tex = texOf(props.element);
  const { open, setOpen, close, readOnly } = useEquationEditor(props.element, true);
  const selected = useSelected();
  return (
    <PlateElement {...props} as="span" className="inline">
      <Popover open={open} onOpenChange={setOpen}>
        <PopoverAnchor asChild>
          <span contentEditable={false} data-inline-equation="" role={readOnly ? undefined : 'button'}
            className={cn('mx-0.5 inline-block rounded-sm px-0.5 align-middle',
              // Display mode draws a block: keep it on the line of text.
              '[&_.katex-display]:m-0 [&_.katex-display]:inline-block [&_.katex-display>.katex]:text-[1em]',
              !readOnly && 'cursor-pointer hover:bg-muted', (selected || open) && !readOnly && 'bg-muted')}
            onMouseDown={(e) => { if (!readOnly) e.preventDefault(); }}
            onClick={() => setOpen(true)}>
            {tex ? <Tex tex={tex} /> : <span className="text-sm text-muted-foreground">{EMPTY_INLINE_EQUATION}</span>}
          </span>
        </PopoverAnchor>
        {open && <SourceEditor element={props.element} inline onClose={close} />}
      </Popover>
      {props.children}
    </PlateElement>
  );
}
