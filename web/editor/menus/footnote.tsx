// The footnote list: "^" right after "[" offers a new footnote under the next
// free number and the footnotes the note already has. Choosing inserts a
// reference in place of the "[" and, for a new number, appends its definition
// at the end of the note while the caret stays.
import { ensureFootnoteRegistry, getFootnoteDefinitionText, getFootnoteReferenceSelectionPoint, insertFootnote } from '@platejs/footnote';
import { KEYS, PathApi, type SlateEditor, type TElement } from 'platejs';
import { PlateElement, useEditorRef, type PlateElementProps } from 'platejs/react';
import { FOOTNOTE_EMPTY_TEXT, footnoteOptions, type FootnoteKnown, type FootnoteOption } from '../elements/footnote/footnotes';
import { ForeignInput, InlineCombobox } from './InlineCombobox';
import { inputQuery, isOwnInput } from './inputOwner';

/** Every identifier in the note, with its definition's text where there is one. */
export function knownFootnotes(editor: SlateEditor): FootnoteKnown[] {
  const registry = ensureFootnoteRegistry(editor);
  const ids = new Set([...registry.definitionsByIdentifier.keys(), ...registry.referencesByIdentifier.keys()]);
  return [...ids].map((identifier) => ({ identifier, text: getFootnoteDefinitionText(editor, { identifier }) }));
}

const isEmptyParagraph = (node: unknown) =>
  (node as TElement | undefined)?.type === KEYS.p && (node as TElement).children.every((c) => 'text' in c && c.text === '');

/**
 * A reference at the caret (the selected text, if any, becomes the new
 * definition's). A new definition goes at the end of the note, though above
 * the empty line that closes it, so the note's last line stays free to type on.
 */
export function insertFootnoteHere(editor: SlateEditor, { identifier, focusDefinition }: { identifier?: string; focusDefinition: boolean }): void {
  editor.tf.withoutNormalizing(() => {
    const blocks = editor.children.length;
    const closingLine = blocks > 1 && isEmptyParagraph(editor.children[blocks - 1]);
    insertFootnote(editor, { identifier, focusDefinition });
    const last = editor.children.length - 1;
    const added = editor.children[last] as TElement;
    if (closingLine && last === blocks && added.type === KEYS.footnoteDefinition && isEmptyParagraph(editor.children[last - 1])) {
      editor.tf.moveNodes({ at: [last], to: [last - 1] });
    }
  });
  // The caret that stays is placed while the note is not yet normalised (no
  // text after the new reference), which leaves it before the reference: typing
  // goes on after it.
  const anchor = editor.selection?.anchor;
  if (!focusDefinition && anchor && editor.api.isCollapsed() && editor.api.isEnd(anchor, anchor.path)) {
    const after = PathApi.next(anchor.path);
    if ((editor.api.node(after)?.[0] as TElement | undefined)?.type === editor.getType(KEYS.footnoteReference)) {
      const point = getFootnoteReferenceSelectionPoint(editor, after);
      if (point) editor.tf.select(point);
    }
  }
}

/** At the caret the list left: the "[" before it goes, the reference comes. */
export function chooseFootnote(editor: SlateEditor, option: Pick<FootnoteOption, 'identifier'>): void {
  const caret = editor.selection?.anchor;
  const before = caret && editor.api.before(caret);
  if (caret && before && editor.api.string({ anchor: before, focus: caret }) === '[') editor.tf.delete({ at: { anchor: before, focus: caret } });
  insertFootnoteHere(editor, { identifier: option.identifier, focusDefinition: false });
}

function FootnoteCombobox() {
  const editor = useEditorRef();
  return (
    <InlineCombobox trigger="^" label="Insert a footnote" emptyText={FOOTNOTE_EMPTY_TEXT}
      entries={(query) => footnoteOptions(knownFootnotes(editor), query).map((option) => ({ ...option, id: `${option.kind}:${option.identifier}` }))}
      releaseKey={(key, _query, shown) => (key === ' ' || key === ']') && shown === 0}
      onChoose={(option) => chooseFootnote(editor, option)} />
  );
}

export function FootnoteInputElement(props: PlateElementProps) {
  return (
    <PlateElement {...props} as="span">
      {isOwnInput(props.element)
        ? <FootnoteCombobox />
        : <ForeignInput trigger="^" query={inputQuery(props.element)} />}
      {props.children}
    </PlateElement>
  );
}
