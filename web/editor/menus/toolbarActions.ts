// What the floating toolbar's controls do to the selection, apart from their
// buttons: the marks with their tooltips, "Mark as equation", the link button,
// the "Insert" menu's marks, and the colour and font marks.
import { insertInlineEquation } from '@platejs/math';
import { KEYS, type SlateEditor, type TText } from 'platejs';
import { toggleMark } from '../transforms';

export interface MarkButton {
  mark: string;
  label: string;
}

/** The mark buttons, in toolbar order, each labelled with its shortcut. */
export const MARK_BUTTONS: readonly MarkButton[] = [
  { mark: KEYS.bold, label: 'Bold (⌘+B)' },
  { mark: KEYS.italic, label: 'Italic (⌘+I)' },
  { mark: KEYS.underline, label: 'Underline (⌘+U)' },
  { mark: KEYS.strikethrough, label: 'Strikethrough (⌘+⇧+X)' },
  { mark: KEYS.code, label: 'Code (⌘+E)' },
];

/** The "Insert" menu: key input, then the script marks. */
export const INSERT_MARKS: readonly MarkButton[] = [
  { mark: KEYS.kbd, label: 'Keyboard input' },
  { mark: KEYS.sup, label: 'Superscript' },
  { mark: KEYS.sub, label: 'Subscript' },
];

/** Whether every text of the selection carries `mark`. */
export function hasMark(editor: SlateEditor, mark: string): boolean {
  return !!editor.api.marks()?.[mark as keyof ReturnType<typeof editor.api.marks>];
}

/** An "Insert" menu item: a key mark is typed over, so the caret goes past it. */
export function applyInsertMark(editor: SlateEditor, mark: string): void {
  toggleMark(editor, mark);
  if (mark === KEYS.kbd) editor.tf.collapse({ edge: 'end' });
}

/** The selected text becomes one inline equation of that text. */
export function markAsEquation(editor: SlateEditor): void {
  if (!editor.selection || editor.api.isCollapsed()) return;
  const tex = editor.api.string(editor.selection);
  insertInlineEquation(editor, tex, { select: true });
}

/** Whether the selection is in a link. */
export const inLink = (editor: SlateEditor) =>
  !!editor.selection && editor.api.some({ match: { type: editor.getType(KEYS.link) } });

/**
 * The link button inside a link: the caret goes to the link's end (so typing
 * continues after it). True when it moved; elsewhere the caller opens the link editor.
 */
export function moveToLinkEnd(editor: SlateEditor): boolean {
  const entry = editor.api.node({ match: { type: editor.getType(KEYS.link) } });
  if (!entry) return false;
  const end = editor.api.end(entry[1]);
  if (!end) return false;
  editor.tf.select(end);
  return true;
}

// --- colour and font marks ------------------------------------------------

export interface StyleChoice {
  label: string;
  /** The stored CSS value; empty for the default, which removes the mark. */
  value: string;
}

export const TEXT_COLORS: readonly StyleChoice[] = [
  { label: 'Default', value: '' },
  { label: 'Gray', value: '#787774' },
  { label: 'Brown', value: '#9f6b53' },
  { label: 'Orange', value: '#d9730d' },
  { label: 'Yellow', value: '#cb912f' },
  { label: 'Green', value: '#448361' },
  { label: 'Blue', value: '#337ea9' },
  { label: 'Purple', value: '#9065b0' },
  { label: 'Pink', value: '#c14c8a' },
  { label: 'Red', value: '#d44c47' },
];

export const BACKGROUND_COLORS: readonly StyleChoice[] = [
  { label: 'Default', value: '' },
  { label: 'Gray', value: 'rgba(120,119,116,0.2)' },
  { label: 'Brown', value: 'rgba(159,107,83,0.2)' },
  { label: 'Orange', value: 'rgba(217,115,13,0.2)' },
  { label: 'Yellow', value: 'rgba(223,171,1,0.25)' },
  { label: 'Green', value: 'rgba(68,131,97,0.2)' },
  { label: 'Blue', value: 'rgba(51,126,169,0.2)' },
  { label: 'Purple', value: 'rgba(144,101,176,0.2)' },
  { label: 'Pink', value: 'rgba(193,76,138,0.2)' },
  { label: 'Red', value: 'rgba(212,76,71,0.2)' },
];

export const FONT_SIZES: readonly StyleChoice[] = [
  { label: 'Default', value: '' },
  { label: 'Small', value: '13px' },
  { label: 'Large', value: '20px' },
  { label: 'Huge', value: '28px' },
];

export const FONT_FAMILIES: readonly StyleChoice[] = [
  { label: 'Default', value: '' },
  { label: 'Sans serif', value: 'ui-sans-serif, system-ui, sans-serif' },
  { label: 'Serif', value: 'ui-serif, Georgia, serif' },
  { label: 'Monospace', value: 'ui-monospace, SFMono-Regular, Menlo, monospace' },
];

export type StyleMark = typeof KEYS.color | typeof KEYS.backgroundColor | typeof KEYS.fontSize | typeof KEYS.fontFamily;

/** The selection's value of a style mark, "" when it has none or several. */
export function styleOf(editor: SlateEditor, mark: StyleMark): string {
  const value = (editor.api.marks() as Partial<TText> | null)?.[mark];
  return typeof value === 'string' ? value : '';
}

/** Sets a style mark on the selection; the default ("") removes it. */
export function setStyle(editor: SlateEditor, mark: StyleMark, value: string): void {
  if (value) editor.tf.addMarks({ [mark]: value });
  else editor.tf.removeMarks(mark);
}
