// What the menus do to the document, each on the current selection: insert a
// block, turn blocks into another type, insert an inline element, toggle a
// mark, set a link, insert a date, a table or a media placeholder.
import { toggleCodeBlock } from '@platejs/code-block';
import { insertDate as insertDateNode } from '@platejs/date';
import { insertColumnGroup } from '@platejs/layout';
import { upsertLink } from '@platejs/link';
import { toggleList } from '@platejs/list';
import { insertInlineEquation } from '@platejs/math';
import { insertTable as insertTableNode } from '@platejs/table';
import { KEYS, PathApi, type Path, type SlateEditor, type TElement } from 'platejs';

/** List kinds a block can be turned into, beside the element types. */
export const LIST_KINDS = ['disc', 'decimal', 'todo'] as const;
export type ListKind = (typeof LIST_KINDS)[number];
const isListKind = (type: string): type is ListKind => (LIST_KINDS as readonly string[]).includes(type);

export type MediaKind = 'img' | 'video' | 'audio' | 'file';

/** The path just after the top-level block that holds the caret (or the end). */
function afterCurrentBlock(editor: SlateEditor): Path {
  const block = editor.api.block({ highest: true });
  return block ? PathApi.next(block[1]) : [editor.children.length];
}

const emptyOf = (type: string): TElement => ({ type, children: [{ text: '' }] });

/** A new block of `type` after the current top-level block, caret inside it. */
export function insertBlock(editor: SlateEditor, type: string): void {
  editor.tf.withoutNormalizing(() => {
    const at = afterCurrentBlock(editor);
    if (type === KEYS.codeBlock) {
      editor.tf.insertNodes({ type, children: [emptyOf(KEYS.codeLine)] }, { at, select: true });
    } else if (type === KEYS.table) {
      insertTableNode(editor, { rowCount: 3, colCount: 3, header: true }, { at, select: true });
    } else if (type === KEYS.equation) {
      editor.tf.insertNodes({ ...emptyOf(type), texExpression: '' }, { at, select: true });
    } else if (type === KEYS.columnGroup) {
      insertColumnGroup(editor, { at, columns: 2, select: true });
    } else if (type === KEYS.hr) {
      editor.tf.insertNodes([emptyOf(KEYS.hr), emptyOf(KEYS.p)], { at });
      editor.tf.select(editor.api.start(PathApi.next(at))!);
    } else if (isListKind(type)) {
      editor.tf.insertNodes({ ...emptyOf(KEYS.p), indent: 1, listStyleType: type, ...(type === 'todo' ? { checked: false } : {}) }, { at, select: true });
    } else if (type === KEYS.blockquote) {
      editor.tf.insertNodes({ type, children: [emptyOf(KEYS.p)] }, { at, select: true });
    } else {
      editor.tf.insertNodes(emptyOf(type), { at, select: true });
    }
  });
}

/** The selected blocks become `type` (a text block type or a list kind). */
export function setBlockType(editor: SlateEditor, type: string): void {
  editor.tf.withoutNormalizing(() => {
    if (isListKind(type)) {
      toggleList(editor, { listStyleType: type });
      return;
    }
    // Leaving a list: the list attributes go with it.
    editor.tf.unsetNodes(['listStyleType', 'indent', 'checked', 'listStart', 'listRestart', 'listRestartPolite'], {
      match: (n) => editor.api.isBlock(n) && !!(n as Record<string, unknown>).listStyleType,
    });
    if (type === KEYS.codeBlock) toggleCodeBlock(editor);
    else if (type === KEYS.blockquote) editor.tf.toggleBlock(type, { wrap: true });
    else editor.tf.setNodes({ type }, { match: (n) => editor.api.isBlock(n) && !editor.api.isVoid(n as TElement) && (n as TElement).type !== KEYS.codeLine, mode: 'lowest' });
  });
}

/** An inline element at the caret: inline maths, a date chip, a mention or a note link. */
export function insertInlineElement(editor: SlateEditor, type: string, attributes: Record<string, unknown> = {}): void {
  if (type === KEYS.inlineEquation) {
    insertInlineEquation(editor, String(attributes.texExpression ?? ''));
    return;
  }
  if (type === KEYS.date) {
    insertDate(editor, typeof attributes.date === 'string' ? attributes.date : undefined);
    return;
  }
  editor.tf.insertNodes({ type, ...attributes, children: [{ text: '' }] } as TElement, { select: true });
  editor.tf.move({ unit: 'offset' });
}

const EXCLUDES: Record<string, string> = { [KEYS.sub]: KEYS.sup, [KEYS.sup]: KEYS.sub };

/** A mark on or off; subscript and superscript exclude each other. */
export function toggleMark(editor: SlateEditor, key: string): void {
  const other = EXCLUDES[key];
  editor.tf.toggleMark(key, other ? { remove: other } : undefined);
}

/** The selection (or `text` at the caret) linked to `url`; false when the link sanitising refuses it. */
export function setLink(editor: SlateEditor, url: string, text?: string): boolean {
  return upsertLink(editor, { url, text }) === true;
}

/** A date chip at the caret, today when no date is given ("YYYY-MM-DD"). */
export function insertDate(editor: SlateEditor, date?: string): void {
  insertDateNode(editor, date ? { date } : {});
}

/** A table with a header row, after the current block. */
export function insertTable(editor: SlateEditor, { rowCount = 3, colCount = 3 } = {}): void {
  insertTableNode(editor, { rowCount, colCount, header: true }, { at: afterCurrentBlock(editor), select: true });
}

/** An upload slot for a file of this kind, after the current block. */
export function insertMediaPlaceholder(editor: SlateEditor, mediaType: MediaKind): void {
  editor.tf.insertNodes({ type: KEYS.placeholder, mediaType, children: [{ text: '' }] } as TElement, { at: afterCurrentBlock(editor), select: true });
}
