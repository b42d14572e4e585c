// How each element type of a text note is drawn. The controls that edit
// tables, media, equations and the like come later; here every type renders.
import { getLinkAttributes } from '@platejs/link';
import { useBlockSelected } from '@platejs/selection/react';
import { useToggleButton, useToggleButtonState } from '@platejs/toggle/react';
import type { TElement, TLinkElement } from 'platejs';
import { PlateElement, PlateLeaf, useEditorRef, useReadOnly, type PlateElementProps, type PlateLeafProps } from 'platejs/react';
import type { ReactNode } from 'react';
import { cn } from '../ui/cn';

type Props = PlateElementProps;
type Attrs = Record<string, unknown>;
const attr = (element: TElement, key: string): Attrs[string] => (element as Attrs)[key];
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

/** A void element: its content is drawn apart from the editable text Slate needs. */
function Void({ props, as = 'div', inline = false, className, children }: {
  props: Props; as?: 'div' | 'span'; inline?: boolean; className?: string; children: ReactNode;
}) {
  const Tag = inline ? 'span' : as;
  return (
    <PlateElement {...props} as={Tag} className={cn(inline && 'inline', className)}>
      <Tag contentEditable={false} className={inline ? 'inline' : undefined}>{children}</Tag>
      {props.children}
    </PlateElement>
  );
}

export const ParagraphElement = (props: Props) => <PlateElement {...props} className="m-0 py-1 px-0" />;

export function HeadingElement(props: Props) {
  const tag = props.element.type as 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6';
  const size = { h1: 'text-3xl mt-6', h2: 'text-2xl mt-5', h3: 'text-xl mt-4', h4: 'text-lg mt-3', h5: 'text-base mt-3', h6: 'text-sm mt-3' }[tag];
  return <PlateElement {...props} as={tag} className={cn('mb-1 font-semibold tracking-tight', size)} />;
}

export const BlockquoteElement = (props: Props) => (
  <PlateElement {...props} as="blockquote" className="my-1 border-l-2 border-border pl-4 italic text-muted-foreground" />
);

export const HrElement = (props: Props) => (
  <Void props={props} className="py-2"><hr className="border-border" /></Void>
);

export const CodeLineElement = (props: Props) => <PlateElement {...props} />;

/** Highlighting tokens: a decoration, never stored. */
export function CodeSyntaxLeaf(props: PlateLeafProps) {
  const tokenClass = str((props.leaf as Attrs).className);
  return <PlateLeaf {...props} className={tokenClass} />;
}

export function ToggleElement(props: Props) {
  const id = str(attr(props.element, 'id'));
  const { buttonProps, open } = useToggleButton(useToggleButtonState(id));
  return (
    <PlateElement {...props} className="relative py-1 pl-6">
      <button type="button" contentEditable={false} aria-label={open ? 'Collapse' : 'Expand'} aria-expanded={open}
        data-toggle-button="" className="absolute left-0 top-1.5 flex size-5 items-center justify-center rounded text-muted-foreground hover:bg-muted"
        {...buttonProps}>
        <svg viewBox="0 0 16 16" className={cn('size-3 transition-transform', open && 'rotate-90')} aria-hidden="true">
          <path d="M6 3l5 5-5 5" fill="none" stroke="currentColor" strokeWidth="1.8" />
        </svg>
      </button>
      {props.children}
    </PlateElement>
  );
}

export function LinkElement(props: Props) {
  // Any collaborator can store any address: only the link schemes the link
  // plugin allows become an href (never "javascript:").
  const { href, target } = getLinkAttributes(props.editor, props.element as TLinkElement);
  return (
    <PlateElement {...props} as="a" className="font-medium text-primary underline decoration-primary/40 underline-offset-4"
      attributes={{ ...props.attributes, href, target, rel: 'noopener noreferrer' } as typeof props.attributes} />
  );
}

export const AiChatElement = (props: Props) => <PlateElement {...props} className="rounded-md bg-muted/50" />;

/** The marker drawn beside a flat list item: a number, a bullet or a checkbox. */
export function ListMarker({ element, children }: { element: TElement; children: ReactNode }) {
  const readOnly = useReadOnly();
  const el = element as Attrs;
  const type = el.listStyleType;
  if (!type) return children;
  if (type === 'todo') return <TodoItem element={element} readOnly={readOnly}>{children}</TodoItem>;
  const ordered = type === 'decimal';
  const List = ordered ? 'ol' : 'ul';
  return (
    <List className={cn('m-0 p-0 pl-6', ordered ? 'list-decimal' : 'list-disc')} start={ordered ? (el.listStart as number | undefined) : undefined}>
      <li>{children}</li>
    </List>
  );
}

function TodoItem({ element, readOnly, children }: { element: TElement; readOnly: boolean; children: ReactNode }) {
  const editor = useEditorRef();
  const checked = !!(element as Attrs).checked;
  return (
    <div className="flex items-start gap-2">
      <input type="checkbox" contentEditable={false} checked={checked} disabled={readOnly} aria-label="Done"
        className="mt-2 size-4 shrink-0 accent-primary"
        onChange={(e) => {
          if (readOnly) return;
          const path = editor.api.findPath(element);
          if (path) editor.tf.setNodes({ checked: e.target.checked } as Partial<TElement>, { at: path });
        }} />
      <div className={cn('min-w-0 flex-1', checked && 'text-muted-foreground line-through')}>{children}</div>
    </div>
  );
}


/** Drawn under every selectable block; tinted while the block is selected. */
export function BlockSelectionTint() {
  const selected = useBlockSelected();
  if (!selected) return null;
  return <div data-block-selected="" contentEditable={false} className="pointer-events-none absolute inset-0 z-[1] rounded-sm bg-primary/15" />;
}
