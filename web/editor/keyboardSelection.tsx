// Keyboard selection moves are the browser's own: the editor learns of them
// from `selectionchange`, which the browser dispatches a task later, and then
// through a throttle. A render that falls in between puts the editor's older
// selection back on the page, so a Shift+Arrow step would be lost. Before the
// editable's own selection sync runs in such a render, the move the page
// shows is taken up into the editor.
import { RangeApi, type SlateEditor } from 'platejs';
import { createPlatePlugin, useEditorRef, useEditorVersion, type AnyPlatePlugin } from 'platejs/react';
import { useEffect, useLayoutEffect, useRef } from 'react';

const MOVE_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'Home', 'End', 'PageUp', 'PageDown']);

type Caret = { anchorNode: Node | null; anchorOffset: number; focusNode: Node | null; focusOffset: number };

const caretOf = (s: Selection): Caret =>
  ({ anchorNode: s.anchorNode, anchorOffset: s.anchorOffset, focusNode: s.focusNode, focusOffset: s.focusOffset });

const sameCaret = (a: Caret, b: Caret) => a.anchorNode === b.anchorNode && a.anchorOffset === b.anchorOffset
  && a.focusNode === b.focusNode && a.focusOffset === b.focusOffset;

/** Selects in the editor the range the page shows, when the editable holds the keyboard and they differ. */
export function takeUpShownSelection(editor: SlateEditor): void {
  const editable = editor.api.toDOMNode(editor);
  const shown = editable?.ownerDocument.getSelection();
  if (!editable || !shown || shown.rangeCount === 0 || editable.ownerDocument.activeElement !== editable) return;
  const range = editor.api.toSlateRange(shown, { exactMatch: false, suppressThrow: true });
  if (range && !(editor.selection && RangeApi.equals(range, editor.selection))) editor.tf.select(range);
}

function KeepKeyboardSelection() {
  const editor = useEditorRef();
  // Re-rendered with the editable on every change, so the effect below runs before its selection sync.
  useEditorVersion();
  // The page's selection as the last render left it, and whether a movement key went to the browser since.
  const synced = useRef<Caret | null>(null);
  const keyMoved = useRef(false);

  // The editable's document, once mounted: on the first render this component's
  // layout effect runs before the editable registers, and asking the editor for
  // its DOM node then builds an error that serialises the whole note.
  const docRef = useRef<Document | null>(null);

  useEffect(() => {
    const doc = editor.api.toDOMNode(editor)?.ownerDocument;
    if (!doc) return;
    docRef.current = doc;
    const inEditor = (event: Event) => event.target instanceof Node && !!editor.api.toDOMNode(editor)?.contains(event.target);
    // Before the editor handles the next key (Enter after End, say), it takes up the move the page made.
    const beforeKey = (event: KeyboardEvent) => {
      if (!keyMoved.current || !inEditor(event)) return;
      keyMoved.current = false;
      if (!editor.api.isComposing()) takeUpShownSelection(editor);
    };
    // Bubbling at the document: runs after the editor's own handlers, so a key they took is seen as prevented.
    const afterKey = (event: KeyboardEvent) => {
      if (!event.defaultPrevented && MOVE_KEYS.has(event.key) && inEditor(event)) keyMoved.current = true;
    };
    const onPointerDown = () => { keyMoved.current = false; };
    doc.addEventListener('keydown', beforeKey, true);
    doc.addEventListener('keydown', afterKey);
    doc.addEventListener('pointerdown', onPointerDown, true);
    return () => {
      doc.removeEventListener('keydown', beforeKey, true);
      doc.removeEventListener('keydown', afterKey);
      doc.removeEventListener('pointerdown', onPointerDown, true);
      docRef.current = null;
    };
  }, [editor]);

  useLayoutEffect(() => {
    const shown = docRef.current?.getSelection();
    if (!shown) return;
    const last = synced.current;
    if (keyMoved.current && last && !sameCaret(last, caretOf(shown)) && !editor.api.isComposing()) takeUpShownSelection(editor);
    // Once the whole render is done, the page shows what the editor holds.
    queueMicrotask(() => {
      synced.current = caretOf(shown);
      keyMoved.current = false;
    });
  });
  return null;
}

export const KeyboardSelectionPlugin = createPlatePlugin({
  key: 'keyboard-selection',
  editOnly: true,
  render: { beforeEditable: KeepKeyboardSelection },
}) as AnyPlatePlugin;
