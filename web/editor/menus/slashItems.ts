// The slash menu's items, in their groups and order, and the filter the text
// typed after "/" applies to them. Pure data: the menu draws and runs them.
import { filterWords } from '@platejs/combobox';

export type SlashAction =
  | { kind: 'block'; type: string }
  | { kind: 'date' }
  | { kind: 'footnote' }
  | { kind: 'inlineEquation' }
  | { kind: 'noteLink' };

export interface SlashItem {
  /** Stable key for the list and for tests. */
  id: string;
  group: string;
  label: string;
  keywords: readonly string[];
  action: SlashAction;
  /** False when the inserted element takes the keyboard itself (maths editors, the "@" list). */
  focusEditor: boolean;
}

export const SLASH_EMPTY_TEXT = 'No results';

const block = (id: string, group: string, label: string, keywords: string[], type = id, focusEditor = true): SlashItem =>
  ({ id, group, label, keywords, action: { kind: 'block', type }, focusEditor });

const BASIC = 'Basic blocks';
const ADVANCED = 'Advanced blocks';
const INLINE = 'Inline';

const BEFORE_IMAGE: SlashItem[] = [
  block('p', BASIC, 'Text', ['paragraph']),
  block('h1', BASIC, 'Heading 1', ['title', 'h1']),
  block('h2', BASIC, 'Heading 2', ['subtitle', 'h2']),
  block('h3', BASIC, 'Heading 3', ['subtitle', 'h3']),
  block('disc', BASIC, 'Bulleted list', ['unordered', 'ul', '-']),
  block('decimal', BASIC, 'Numbered list', ['ordered', 'ol', '1']),
  block('todo', BASIC, 'To-do list', ['checklist', 'task', 'checkbox', '[]']),
  block('toggle', BASIC, 'Toggle', ['collapsible', 'expandable']),
  block('code_block', BASIC, 'Code Block', ['```']),
  block('table', BASIC, 'Table', []),
  block('blockquote', BASIC, 'Blockquote', ['citation', 'blockquote', 'quote', '>']),
];

const IMAGE = block('img', BASIC, 'Image', ['image', 'img', 'picture', 'photo', 'upload']);

const AFTER_IMAGE: SlashItem[] = [
  block('column_group', ADVANCED, '3 columns', []),
  block('equation', ADVANCED, 'Equation', [], 'equation', false),
  block('code_drawing', ADVANCED, 'Code Drawing', ['code-drawing', 'diagram', 'plantuml', 'graphviz', 'flowchart', 'mermaid']),
  { id: 'date', group: INLINE, label: 'Date', keywords: ['time'], action: { kind: 'date' }, focusEditor: true },
  { id: 'footnote', group: INLINE, label: 'Footnote', keywords: ['citation', 'fn', 'footnote', '[^]'], action: { kind: 'footnote' }, focusEditor: true },
  { id: 'inline_equation', group: INLINE, label: 'Inline Equation', keywords: [], action: { kind: 'inlineEquation' }, focusEditor: false },
  { id: 'note_link', group: INLINE, label: 'Link to note', keywords: ['link', 'note', 'drawing', 'reference', 'mention', '@'], action: { kind: 'noteLink' }, focusEditor: false },
];

/** The menu's items; "Image" only where uploads are configured. */
export function slashItems({ uploads }: { uploads: boolean }): SlashItem[] {
  return [...BEFORE_IMAGE, ...(uploads ? [IMAGE] : []), ...AFTER_IMAGE];
}

/**
 * The items whose label or one of whose keywords matches every typed word
 * (the last one as a prefix, so typing narrows as it goes), in menu order.
 */
export function filterSlashItems(items: readonly SlashItem[], query: string): SlashItem[] {
  const needle = query.trim();
  if (!needle) return [...items];
  return items.filter((item) => [item.label, ...item.keywords].some((term) => filterWords(term, needle)));
}
