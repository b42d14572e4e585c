// A list that opens at the caret while a trigger's query is typed: the query
// lives in a small input inside an inline void element, the list in a popover
// anchored to it. Arrows move, Enter or Tab choose, Escape closes (the typed
// text goes back into the document), Backspace at the start removes it.
import { useComboboxInput, useHTMLInputCursorState } from '@platejs/combobox/react';
import { YHistoryEditor } from '@slate-yjs/core';
import { Hotkeys, type PointRef, type SlateEditor } from 'platejs';
import { useEditorRef, useElement } from 'platejs/react';
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode, type RefObject } from 'react';
import { createPortal } from 'react-dom';
import { keepQuery, pathInNote, registerQueryKeeper } from './inputRelease';

/**
 * Puts the keyboard back into the note at once, before a list changes the
 * document. The editor's own focus waits while changes are pending, and keys
 * typed in that moment would reach the closing list and be lost.
 */
export function focusNoteNow(editor: SlateEditor): void {
  const editable = editor.api.toDOMNode(editor);
  if (!editable) return;
  // With nothing pending this focuses at once and puts the browser's caret at the editor's selection.
  if (editor.operations.length === 0) editor.tf.focus();
  if (editable.ownerDocument.activeElement !== editable) editable.focus({ preventScroll: true });
}

/**
 * Focus passing between the note and the list's own input is no focus change
 * of the note for the rest of the page. The editor framework tells every
 * element of the document of such a change, which takes a frame or more in a
 * long note, twice for each list. Listening on the root element, after the
 * page's own handlers and before the document's, the handoff goes no further.
 */
function useQuietFocusHandoff(editor: SlateEditor, inputRef: RefObject<HTMLInputElement | null>): void {
  useLayoutEffect(() => {
    const editable = editor.api.toDOMNode(editor);
    const root = editable?.ownerDocument.documentElement;
    if (!editable || !root) return;
    const quiet = (event: FocusEvent) => {
      const input = inputRef.current;
      if (!input) return;
      const other = event.target === input ? event.relatedTarget : event.relatedTarget === input ? event.target : null;
      if (other instanceof Node && other !== input && editable.contains(other)) event.stopPropagation();
    };
    root.addEventListener('focusin', quiet);
    root.addEventListener('focusout', quiet);
    return () => {
      root.removeEventListener('focusin', quiet);
      root.removeEventListener('focusout', quiet);
      // The input may leave while it has the keyboard, which tells nobody:
      // the document's listeners hear of it here, so the note is not taken
      // for focused when the keyboard went elsewhere.
      if (!editor.api.isFocused()) editable.ownerDocument.dispatchEvent(new FocusEvent('focusout'));
    };
  }, [editor, inputRef]);
}

/** The query goes into the document this long after the last keystroke (and at once when the page goes). */
export const QUERY_KEEP_DELAY_MS = 300;

/**
 * The query typed so far, kept in the input element, a moment after typing
 * pauses: were the page to vanish with the list open, what was typed comes
 * back as text from there. Each keystroke alone changes only the list.
 */
function useKeptQuery(editor: SlateEditor, query: string): void {
  const element = useElement();
  const latest = useRef({ element, query });
  latest.current = { element, query };
  useEffect(() => registerQueryKeeper(editor, () => keepQuery(editor, latest.current.element, latest.current.query)), [editor]);
  useEffect(() => {
    const timer = setTimeout(() => keepQuery(editor, latest.current.element, latest.current.query), QUERY_KEEP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [editor, query]);
}

/** Another page's input: its trigger and query, muted; only its owner draws a list. */
export function ForeignInput({ trigger, query }: { trigger: string; query: string }) {
  return <span contentEditable={false} data-foreign-input="" className="text-muted-foreground">{trigger + query}</span>;
}

const LIST_GAP = 6;
const VIEWPORT_MARGIN = 8;
const LIST_MAX_HEIGHT = 360;

/**
 * Puts the list under the caret's element (above it when there is more room
 * there), inside the viewport. Measured once when it opens and again only when
 * the page scrolls or resizes or the list changes size: in a long note every
 * measurement after a change of the document costs a layout of all of it.
 */
function useListPlacement(anchorRef: RefObject<HTMLElement | null>, listRef: RefObject<HTMLElement | null>, open: boolean): void {
  useLayoutEffect(() => {
    if (!open) return;
    const place = () => {
      const anchor = anchorRef.current;
      const list = listRef.current;
      if (!anchor || !list) return;
      const view = anchor.ownerDocument.defaultView;
      if (!view) return;
      const at = anchor.getBoundingClientRect();
      const below = view.innerHeight - at.bottom - LIST_GAP - VIEWPORT_MARGIN;
      const above = at.top - LIST_GAP - VIEWPORT_MARGIN;
      list.style.maxHeight = `${LIST_MAX_HEIGHT}px`;
      const wanted = list.offsetHeight;
      const downward = wanted <= below || below >= above;
      const room = Math.max(0, Math.min(LIST_MAX_HEIGHT, downward ? below : above));
      const height = Math.min(wanted, room);
      const width = list.offsetWidth;
      const left = Math.max(VIEWPORT_MARGIN, Math.min(at.left, view.innerWidth - width - VIEWPORT_MARGIN));
      list.style.maxHeight = `${room}px`;
      list.style.left = `${left}px`;
      list.style.top = `${downward ? at.bottom + LIST_GAP : at.top - LIST_GAP - height}px`;
      list.dataset.side = downward ? 'bottom' : 'top';
      list.style.visibility = '';
    };
    place();
    let frame = 0;
    const later = () => {
      if (!frame) frame = requestAnimationFrame(() => {
        frame = 0;
        place();
      });
    };
    window.addEventListener('scroll', later, { capture: true, passive: true });
    window.addEventListener('resize', later);
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later);
    if (listRef.current) resized?.observe(listRef.current);
    return () => {
      resized?.disconnect();
      cancelAnimationFrame(frame);
      window.removeEventListener('scroll', later, { capture: true });
      window.removeEventListener('resize', later);
    };
  }, [anchorRef, listRef, open]);
}

export interface ComboboxEntry {
  id: string;
  label: string;
  group?: string;
  icon?: ReactNode;
  /** A second, muted line under the label. */
  detail?: ReactNode;
  /** Listed but not choosable (for instance while a person's profile loads). */
  disabled?: boolean;
}

export interface InlineComboboxProps<T extends ComboboxEntry> {
  trigger: string;
  /** The entries for a query, in the order shown. */
  entries: (query: string) => T[];
  /** Runs after the input element is gone, with the caret where it was. */
  onChoose: (entry: T, query: string) => void;
  /** Whether choosing `entry` puts the keyboard back into the editor (else the choice takes it). */
  focusEditorOnChoose?: (entry: T) => boolean;
  emptyText: string;
  label: string;
  /** Told of every change of the query, for lists that are searched elsewhere. */
  onQueryChange?: (query: string) => void;
  /** No list at all (the text so far is not worth a list yet). */
  hidden?: boolean;
  /**
   * Keys that close the list and go to the document instead (the typed text
   * goes back first); a space or Enter then does what it does there.
   */
  releaseKey?: (key: string, query: string, shown: number) => boolean;
}

export function InlineCombobox<T extends ComboboxEntry>({
  trigger, entries, onChoose, focusEditorOnChoose, emptyText, label, onQueryChange, hidden = false, releaseKey,
}: InlineComboboxProps<T>) {
  const editor = useEditorRef();
  const element = useElement();
  const inputRef = useRef<HTMLInputElement>(null);
  const listId = useId();
  const [query, setQuery] = useState('');
  const [active, setActive] = useState(0);
  const shown = entries(query);
  const current = Math.min(active, Math.max(0, shown.length - 1));
  const cursorState = useHTMLInputCursorState(inputRef);

  // Where the element sits, so cancelled text can be put back there.
  const insertPoint = useRef<PointRef | null>(null);
  useLayoutEffect(() => {
    const path = editor.api.findPath(element);
    const point = path && editor.api.start(path);
    if (!point) return;
    const ref = editor.api.pointRef(point);
    insertPoint.current = ref;
    return () => {
      ref.unref();
    };
  }, [editor, element]);

  useQuietFocusHandoff(editor, inputRef);
  useKeptQuery(editor, query);
  const anchorRef = useRef<HTMLSpanElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  useListPlacement(anchorRef, listRef, !hidden);

  // The editor lets go at once: were it still drawing its own selection
  // after the input took the keyboard, it would put the browser's caret
  // back in the element, where typed keys go nowhere. The input is focused
  // first, so that the editor is marked unfocused without being blurred
  // itself: focus passes straight from the note to the input.
  useEffect(() => {
    const take = () => {
      const input = inputRef.current;
      if (!input) return;
      input.focus({ preventScroll: true });
      editor.tf.blur();
      input.setSelectionRange(input.value.length, input.value.length);
    };
    take();
    // Once more after the editor's own selection update of this change has run.
    const timer = setTimeout(take, 0);
    return () => clearTimeout(timer);
  }, [editor]);

  const { props: inputProps, removeInput, cancelInput } = useComboboxInput({
    ref: inputRef,
    autoFocus: false,
    cursorState,
    cancelInputOnBlur: true,
    onCancelInput: (cause) => {
      // Always at a point: the text typed back must not open a list again.
      const at = insertPoint.current?.current ?? editor.selection?.anchor;
      if (cause !== 'backspace' && at) editor.tf.insertText(trigger + query, { at });
      if (cause === 'arrowLeft' || cause === 'arrowRight') editor.tf.move({ distance: 1, reverse: cause === 'arrowLeft' });
    },
  });

  // Set once the list is done with: the input's blur that follows is no cancel.
  const closing = useRef(false);
  /** The keyboard goes back to the note before the list's own changes are made. */
  const handBack = () => {
    closing.current = true;
    focusNoteNow(editor);
  };

  const choose = (entry: T | undefined) => {
    if (!entry || entry.disabled) return;
    if (focusEditorOnChoose ? focusEditorOnChoose(entry) : true) handBack();
    else closing.current = true;
    // In a shared note the list's element leaves outside the undo history: undoing
    // the choice then takes only what was inserted, never bringing the list back.
    if (YHistoryEditor.isYHistoryEditor(editor)) YHistoryEditor.withoutSaving(editor, () => removeInput(false));
    else removeInput(false);
    onChoose(entry, query);
  };

  useEffect(() => {
    document.getElementById(`${listId}-${current}`)?.scrollIntoView({ block: 'nearest' });
  }, [listId, current]);

  const edit = (next: string) => {
    setQuery(next);
    setActive(0);
    onQueryChange?.(next);
  };

  const onKeyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (releaseKey && !event.nativeEvent.isComposing && releaseKey(event.key, query, hidden ? 0 : shown.length)) {
      event.preventDefault();
      handBack();
      cancelInput('manual');
      if (event.key === 'Enter') editor.tf.insertBreak();
      else if (event.key.length === 1) editor.tf.insertText(event.key);
      return;
    }
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (shown.length) setActive((current + (event.key === 'ArrowDown' ? 1 : shown.length - 1)) % shown.length);
      return;
    }
    if ((event.key === 'Enter' || event.key === 'Tab') && !event.nativeEvent.isComposing) {
      event.preventDefault();
      if (shown.length && !hidden) choose(shown[current]);
      return;
    }
    // Typed keys edit the query here: inside the editor's element the browser
    // may keep its caret in the document and drop them.
    const plain = !event.ctrlKey && !event.metaKey && !event.altKey && !event.nativeEvent.isComposing;
    if (plain && event.key === 'Backspace') {
      event.preventDefault();
      if (query) edit(query.slice(0, -1));
      else {
        handBack();
        removeInput(false);
      }
      return;
    }
    if (plain && event.key.length === 1) {
      event.preventDefault();
      edit(query + event.key);
      return;
    }
    // What the input hook does with these keys closes the list (or undoes
    // the edit that made it): the keyboard goes back first.
    const cancels = event.key === 'Escape'
      || (event.key === 'ArrowLeft' && cursorState.atStart) || (event.key === 'ArrowRight' && cursorState.atEnd)
      || (Hotkeys.isUndo(event) && editor.history.undos.length > 0) || (Hotkeys.isRedo(event) && editor.history.redos.length > 0);
    if (cancels) handBack();
    inputProps.onKeyDown(event);
  };

  const rows: ReactNode[] = [];
  shown.forEach((entry, index) => {
    if (entry.group && entry.group !== shown[index - 1]?.group) {
      rows.push(<div key={`g-${entry.group}`} role="presentation" className="px-2 pb-1 pt-2 text-xs font-medium text-muted-foreground">{entry.group}</div>);
    }
    rows.push(
      <div key={entry.id} id={`${listId}-${index}`} role="option" aria-selected={index === current} data-active={index === current || undefined}
        aria-disabled={entry.disabled || undefined}
        className="flex cursor-pointer select-none items-center gap-2 rounded-sm px-2 py-1.5 text-sm outline-none data-[active]:bg-accent data-[active]:text-accent-foreground aria-disabled:cursor-default aria-disabled:opacity-50"
        // Keep the input focused, so choosing with the mouse does not close the list first.
        onMouseDown={(e) => e.preventDefault()}
        onMouseMove={() => index !== current && setActive(index)}
        onClick={() => choose(entry)}>
        {entry.icon && <span className="flex size-5 shrink-0 items-center justify-center text-muted-foreground [&_svg]:size-4">{entry.icon}</span>}
        {entry.detail === undefined ? entry.label : (
          <span className="flex min-w-0 flex-col">
            <span className="truncate">{entry.label}</span>
            <span className="truncate text-xs text-muted-foreground">{entry.detail}</span>
          </span>
        )}
      </div>,
    );
  });

  return (
    <>
      <span ref={anchorRef} contentEditable={false} className="inline-block rounded-sm bg-muted px-0.5 text-foreground">
        {trigger}
        <span className="relative inline-block min-w-[1ch]">
          <span aria-hidden="true" className="invisible whitespace-pre">{query || '\u200b'}</span>
          <input ref={inputRef} value={query} aria-label={label} role="combobox" aria-expanded={!hidden} aria-autocomplete="list"
            aria-controls={listId} aria-activedescendant={shown.length ? `${listId}-${current}` : undefined}
            className="absolute left-0 top-0 size-full bg-transparent p-0 outline-none"
            onChange={(e) => edit(e.target.value)}
            // An element already turned into text (the page going) has nothing left to cancel.
            onBlur={(event) => !closing.current && pathInNote(editor, element) && inputProps.onBlur(event)} onKeyDown={onKeyDown} />
        </span>
      </span>
      {!hidden && createPortal(
        <div ref={listRef} data-inline-combobox="" style={{ position: 'fixed', left: 0, top: 0, visibility: 'hidden' }}
          className="z-50 w-64 overflow-y-auto rounded-md border bg-popover p-1 text-popover-foreground shadow-(--shadow-md)">
          <div id={listId} role="listbox" aria-label={label}>
            {rows.length ? rows : <div className="px-2 py-1.5 text-sm text-muted-foreground">{emptyText}</div>}
          </div>
        </div>,
        document.body,
      )}
    </>
  );
}
