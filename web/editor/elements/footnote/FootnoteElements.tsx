// Footnote references (superscript "[id]", a preview on hover, mod-click to
// the definition) and definitions (their number leads back to the
// references; a second definition of a number offers a free one).
import {
  createFootnoteDefinition, focusFootnoteDefinition, focusFootnoteReference, getFootnoteDefinition, getFootnoteReferences,
  getNextFootnoteIdentifier, isDuplicateFootnoteDefinition, normalizeDuplicateFootnoteDefinition,
} from '@platejs/footnote';
import type { SlateEditor, TElement } from 'platejs';
import { PlateElement, useEditorRef, useEditorSelector, useReadOnly, type PlateElementProps } from 'platejs/react';
import { HoverCard } from 'radix-ui';
import { useState, type MouseEvent } from 'react';
import { cn } from '../../../ui/cn';
import { Popover, PopoverAnchor, PopoverContent } from '../../../ui/popover';
import { NO_PREVIEW_TEXT, referenceLabel } from './footnotes';

const identifierOf = (element: TElement) => {
  const id = (element as { identifier?: unknown }).identifier;
  return typeof id === 'string' ? id : '';
};

const isMod = (e: MouseEvent) => e.metaKey || e.ctrlKey;

/** To the definition; an editable note makes one when there is none. */
export function jumpToDefinition(editor: SlateEditor, identifier: string, editable: boolean): boolean {
  if (focusFootnoteDefinition(editor, { identifier })) return true;
  if (!editable) return false;
  createFootnoteDefinition(editor, { identifier, focus: true });
  return true;
}

function Preview({ identifier }: { identifier: string }) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const text = useEditorSelector((ed) => {
    const definition = getFootnoteDefinition(ed, { identifier });
    return definition ? ed.api.string(definition[1]) : null;
  }, [identifier]);
  if (text === null && !readOnly) {
    return (
      <button type="button" className="rounded-sm px-1 text-sm text-primary hover:underline"
        onClick={() => jumpToDefinition(editor, identifier, true)}>
        {`Create definition for [^${identifier}]`}
      </button>
    );
  }
  return <p className="m-0 whitespace-pre-wrap text-sm">{text?.trim() ? text : NO_PREVIEW_TEXT}</p>;
}

export function FootnoteReferenceElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const identifier = identifierOf(props.element);
  return (
    <PlateElement {...props} as="span" className="inline">
      <span contentEditable={false}>
        <HoverCard.Root openDelay={200} closeDelay={150}>
          <HoverCard.Trigger asChild>
            <sup data-footnote-reference={identifier} className="cursor-pointer px-px text-primary"
              onMouseDown={(e) => { if (isMod(e)) e.preventDefault(); }}
              onClick={(e) => {
                if (!isMod(e)) return;
                // Not on to the editor, which would select the reference again.
                e.preventDefault();
                e.stopPropagation();
                jumpToDefinition(editor, identifier, !readOnly);
              }}>
              [{identifier}]
            </sup>
          </HoverCard.Trigger>
          <HoverCard.Portal>
            <HoverCard.Content side="top" sideOffset={6} data-footnote-preview={identifier}
              className="z-50 max-w-xs rounded-md border bg-popover px-3 py-2 text-popover-foreground shadow-(--shadow-md)">
              <Preview identifier={identifier} />
            </HoverCard.Content>
          </HoverCard.Portal>
        </HoverCard.Root>
      </span>
      {props.children}
    </PlateElement>
  );
}

/** Each reference named by the text of its block (or its position), for the list of several. */
function referencesOf(editor: SlateEditor, identifier: string) {
  return getFootnoteReferences(editor, { identifier }).map(([, path], index) => {
    const block = editor.api.block({ at: path });
    return { index, label: referenceLabel(block ? editor.api.string(block[1]) : '', index) };
  });
}

export function FootnoteDefinitionElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const identifier = identifierOf(props.element);
  const [list, setList] = useState<Array<{ index: number; label: string }> | null>(null);
  const duplicate = useEditorSelector((ed) => {
    const path = ed.api.findPath(props.element);
    return !!path && isDuplicateFootnoteDefinition(ed, { path });
  }, [props.element]);
  const next = useEditorSelector((ed) => (duplicate ? getNextFootnoteIdentifier(ed) : ''), [duplicate]);

  const back = () => {
    const refs = referencesOf(editor, identifier);
    if (refs.length === 1) focusFootnoteReference(editor, { identifier });
    else if (refs.length > 1) setList(refs);
  };
  const renumber = () => {
    const path = editor.api.findPath(props.element);
    if (path) normalizeDuplicateFootnoteDefinition(editor, { path, identifier: next });
  };

  return (
    <PlateElement {...props} attributes={{ ...props.attributes, 'data-footnote-definition': identifier } as typeof props.attributes}
      className={cn('my-1 flex gap-2 rounded-md py-1 text-sm text-muted-foreground', duplicate && 'border border-destructive/60 px-2')}>
      <span contentEditable={false} className="shrink-0 select-none">
        <Popover open={list !== null} onOpenChange={(open) => { if (!open) setList(null); }}>
          <PopoverAnchor asChild>
            <button type="button" className="rounded-sm px-0.5 font-medium text-primary hover:bg-muted" aria-label={`Back to the reference of footnote ${identifier}`}
              onMouseDown={(e) => e.preventDefault()} onClick={(e) => {
                e.stopPropagation();
                back();
              }}>
              [{identifier}]
            </button>
          </PopoverAnchor>
          {list && (
            <PopoverContent align="start" className="w-72 p-1">
              <div role="listbox" aria-label="References">
                {list.map((ref) => (
                  <button key={ref.index} type="button" role="option" aria-selected={false}
                    className="block w-full truncate rounded-sm px-2 py-1.5 text-left text-sm hover:bg-accent hover:text-accent-foreground"
                    onClick={() => {
                      setList(null);
                      focusFootnoteReference(editor, { identifier, index: ref.index });
                    }}>
                    {ref.label}
                  </button>
                ))}
              </div>
            </PopoverContent>
          )}
        </Popover>
      </span>
      <div className="min-w-0 flex-1">{props.children}</div>
      {duplicate && !readOnly && (
        <span contentEditable={false} className="shrink-0 select-none">
          <button type="button" className="rounded-sm border px-2 py-0.5 text-xs text-foreground hover:bg-muted"
            onMouseDown={(e) => e.preventDefault()} onClick={renumber}>
            {`Renumber to [^${next}]`}
          </button>
        </span>
      )}
    </PlateElement>
  );
}
