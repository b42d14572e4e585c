// A list that opens at the caret while a trigger's query is typed: the query
// lives in a small input inside an inline void element, the list in a popover
// anchored to it. Arrows move, Enter or Tab choose, Escape closes (the typed
// text goes back into the document), Backspace at the start removes it.
import { useComboboxInput, useHTMLInputCursorState } from '@platejs/combobox/react';
import { YHistoryEditor } from '@slate-yjs/core';
import { Hotkeys, type PointRef, type SlateEditor } from 'platejs';
import { useEditorRef, useElement } from 'platejs/react';
import { Popover as PopoverPrimitive } from 'radix-ui';
import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { cn } from '../../ui/cn';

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

  // The editor lets go first: focusing the input while it is still drawing
  // its own selection would leave the browser's caret in the element, where
  // typed keys go nowhere.
  useEffect(() => {
    const take = () => {
      const input = inputRef.current;
      if (!input) return;
      editor.tf.blur();
      input.focus();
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
    <PopoverPrimitive.Root open={!hidden}>
      <PopoverPrimitive.Anchor asChild>
        <span contentEditable={false} className="inline-block rounded-sm bg-muted px-0.5 text-foreground">
          {trigger}
          <span className="relative inline-block min-w-[1ch]">
            <span aria-hidden="true" className="invisible whitespace-pre">{query || '\u200b'}</span>
            <input ref={inputRef} value={query} aria-label={label} role="combobox" aria-expanded="true" aria-autocomplete="list"
              aria-controls={listId} aria-activedescendant={shown.length ? `${listId}-${current}` : undefined}
              className="absolute left-0 top-0 size-full bg-transparent p-0 outline-none"
              onChange={(e) => edit(e.target.value)}
              onBlur={(event) => !closing.current && inputProps.onBlur(event)} onKeyDown={onKeyDown} />
          </span>
        </span>
      </PopoverPrimitive.Anchor>
      <PopoverPrimitive.Portal>
        <PopoverPrimitive.Content side="bottom" align="start" sideOffset={6} collisionPadding={8}
          onOpenAutoFocus={(e) => e.preventDefault()} onCloseAutoFocus={(e) => e.preventDefault()}
          // The input's own handlers close the list; the layer must not steal the events.
          onEscapeKeyDown={(e) => e.preventDefault()} onInteractOutside={(e) => e.preventDefault()}
          data-inline-combobox=""
          className={cn('z-50 max-h-[min(360px,var(--radix-popover-content-available-height))] w-64 overflow-y-auto rounded-md border bg-popover p-1 text-popover-foreground shadow-(--shadow-md)')}>
          <div id={listId} role="listbox" aria-label={label}>
            {rows.length ? rows : <div className="px-2 py-1.5 text-sm text-muted-foreground">{emptyText}</div>}
          </div>
        </PopoverPrimitive.Content>
      </PopoverPrimitive.Portal>
    </PopoverPrimitive.Root>
  );
}
