// The to-do view's keyboard: which command a key press asks for, on a
// selected row and inside the title field. Pure, so the table is testable
// without a DOM; the view decides whether a command applies (filters lock
// structure, a viewer has no commands at all).

export type TodoCommand =
  | 'edit'
  | 'end-edit'
  | 'open-description'
  | 'new-task'
  | 'toggle-complete'
  | 'delete'
  | 'delete-if-empty'
  | 'status-next'
  | 'status-prev'
  | 'indent'
  | 'outdent'
  | 'move-up'
  | 'move-down'
  | 'select-prev'
  | 'select-next'
  | 'undo'
  | 'redo';

/** Commands that change the list's structure: locked while a filter is active. */
export const STRUCTURAL_COMMANDS: ReadonlySet<TodoCommand> = new Set(['new-task', 'indent', 'outdent', 'move-up', 'move-down']);

export interface KeyPress {
  key: string;
  mod: boolean;
  shift: boolean;
  /** Any modifier besides mod and shift (alt, or control on a Mac). */
  other: boolean;
}

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey'>;

/** "mod" is Command on a Mac and Control elsewhere. */
export function keyPress(event: KeyEventLike, isMac: boolean): KeyPress {
  return {
    key: event.key,
    mod: isMac ? event.metaKey : event.ctrlKey,
    shift: event.shiftKey,
    other: event.altKey || (isMac ? event.ctrlKey : event.metaKey),
  };
}

/** Keys shared by both tables. */
function common({ key, mod, shift }: KeyPress): TodoCommand | null {
  if (mod && shift && key === 'ArrowRight') return 'status-next';
  if (mod && shift && key === 'ArrowLeft') return 'status-prev';
  if (shift) {
    if (!mod && key === 'Tab') return 'outdent';
    return null;
  }
  if (mod) {
    if (key === 'Enter') return 'open-description';
    if (key === 'ArrowUp') return 'move-up';
    if (key === 'ArrowDown') return 'move-down';
    return null;
  }
  if (key === 'Tab') return 'indent';
  if (key === 'ArrowUp') return 'select-prev';
  if (key === 'ArrowDown') return 'select-next';
  return null;
}

/** A key pressed on a selected row that is not being edited. */
export function rowCommand(press: KeyPress): TodoCommand | null {
  if (press.other) return null;
  const { key, mod, shift } = press;
  if (mod && !shift && key.toLowerCase() === 'z') return 'undo';
  if (mod && shift && key.toLowerCase() === 'z') return 'redo';
  if (!mod && !shift) {
    switch (key) {
      case 'Enter':
      case 'e':
        return 'edit';
      case 'n':
        return 'new-task';
      case 'x':
        return 'toggle-complete';
      case 'd':
        return 'delete';
      case 'Backspace':
        return 'delete-if-empty';
    }
  }
  return common(press);
}

/** A key pressed inside the title field (the completion pop-up, when open, has had its turn). */
export function titleCommand(press: KeyPress, titleEmpty: boolean): TodoCommand | null {
  if (press.other) return null;
  const { key, mod, shift } = press;
  if (!mod && !shift) {
    if (key === 'Escape') return 'end-edit';
    if (key === 'Enter') return 'new-task';
    if (key === 'Backspace') return titleEmpty ? 'delete-if-empty' : null;
  }
  return common(press);
}
