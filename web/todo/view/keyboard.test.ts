// The keyboard table of the to-do view, on a selected row and in the title field.
import { describe, expect, it } from 'vitest';
import { keyPress, rowCommand, titleCommand } from './keyboard';

type Mods = { meta?: boolean; ctrl?: boolean; shift?: boolean; alt?: boolean };
const press = (key: string, { meta = false, ctrl = false, shift = false, alt = false }: Mods = {}, mac = true) =>
  keyPress({ key, metaKey: meta, ctrlKey: ctrl, shiftKey: shift, altKey: alt }, mac);

const MOD = { meta: true };
const MOD_SHIFT = { meta: true, shift: true };

describe('on a selected row', () => {
  it.each([
    ['Enter', {}, 'edit'],
    ['e', {}, 'edit'],
    ['Enter', MOD, 'open-description'],
    ['n', {}, 'new-task'],
    ['x', {}, 'toggle-complete'],
    ['d', {}, 'delete'],
    ['Backspace', {}, 'delete-if-empty'],
    ['ArrowRight', MOD_SHIFT, 'status-next'],
    ['ArrowLeft', MOD_SHIFT, 'status-prev'],
    ['Tab', {}, 'indent'],
    ['Tab', { shift: true }, 'outdent'],
    ['ArrowUp', MOD, 'move-up'],
    ['ArrowDown', MOD, 'move-down'],
    ['ArrowUp', {}, 'select-prev'],
    ['ArrowDown', {}, 'select-next'],
    ['z', MOD, 'undo'],
    ['z', MOD_SHIFT, 'redo'],
    ['Z', MOD_SHIFT, 'redo'],
    // Not commands: letters with modifiers, keys of other tables, Control on a Mac.
    ['e', MOD, null],
    ['N', { shift: true }, null],
    ['x', { alt: true }, null],
    ['Escape', {}, null],
    ['ArrowRight', MOD, null],
    ['ArrowUp', { ctrl: true }, null],
    ['ArrowUp', { meta: true, alt: true }, null],
    ['Tab', MOD, null],
    ['a', {}, null],
  ] as const)('%s %o → %s', (key, mods, command) => {
    expect(rowCommand(press(key, mods))).toBe(command);
  });

  it('mod is Control away from a Mac, where Command is no modifier of ours', () => {
    expect(rowCommand(press('ArrowUp', { ctrl: true }, false))).toBe('move-up');
    expect(rowCommand(press('z', { ctrl: true, shift: true }, false))).toBe('redo');
    expect(rowCommand(press('ArrowUp', { meta: true }, false))).toBeNull();
  });
});

describe('in the title field', () => {
  it.each([
    ['Escape', {}, false, 'end-edit'],
    ['Enter', {}, false, 'new-task'],
    ['Enter', MOD, false, 'open-description'],
    ['Backspace', {}, true, 'delete-if-empty'],
    ['Backspace', {}, false, null],
    ['ArrowRight', MOD_SHIFT, false, 'status-next'],
    ['ArrowLeft', MOD_SHIFT, false, 'status-prev'],
    ['Tab', {}, false, 'indent'],
    ['Tab', { shift: true }, false, 'outdent'],
    ['ArrowUp', MOD, false, 'move-up'],
    ['ArrowDown', MOD, false, 'move-down'],
    ['ArrowUp', {}, false, 'select-prev'],
    ['ArrowDown', {}, false, 'select-next'],
    // Typing stays typing; undo in the field is the field's own.
    ['e', {}, false, null],
    ['n', {}, true, null],
    ['x', {}, false, null],
    ['d', {}, false, null],
    ['z', MOD, false, null],
    ['ArrowLeft', {}, false, null],
    ['ArrowRight', { shift: true }, false, null],
  ] as const)('%s %o (empty: %s) → %s', (key, mods, empty, command) => {
    expect(titleCommand(press(key, mods), empty)).toBe(command);
  });
});
