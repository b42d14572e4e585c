// What the menus do to the document, each on the current selection: insert a
// block, turn blocks into another type, insert an inline element, toggle a
// mark, set a link, insert a date, a table or a media placeholder.
import { insertCodeBlock, unwrapCodeBlock } from '@platejs/code-block';
import { insertDate as insertDateNode } from '@platejs/date';
import { insertColumnGroup, toggleColumnGroup } from '@platejs/layout';
import { upsertLink } from '@platejs/link';
import { insertInlineEquation } from '@platejs/math';
import { insertTable as insertTableNode } from '@platejs/table';
import { KEYS, NodeApi, PathApi, type NodeEntry, type SlateEditor, type TElement } from 'platejs';

/** List kinds a block can be turned into, beside the element types. */
export const LIST_KINDS = ['disc', 'decimal', 'todo'] as const;
export type ListKind = (typeof LIST_KINDS)[number];
const isListKind = (type: string): type is ListKind => (LIST_KINDS as readonly string[]).includes(type);

export type MediaKind = 'img' | 'video' | 'audio' | 'file';
const MEDIA_KINDS = new Set<string>(['img', 'video', 'audio', 'file']);
export const isMediaKind = (kind: string): kind is MediaKind => MEDIA_KINDS.has(kind);

/** Everything that makes a block a list item. */
const LIST_ATTRIBUTES = [KEYS.listType, KEYS.indent, KEYS.listChecked, KEYS.listStart, KEYS.listRestart, KEYS.listRestartPolite];

/** The kind a menu shows for a block: its list kind when it is a list item (any style but numbers and to-dos is a bullet), else its type. */
export function blockKind(node: TElement): string {
  const style = (node as Record<string, unknown>)[KEYS.listType];
  if (style) return style === KEYS.ol ? KEYS.ol : style === KEYS.listTodo ? KEYS.listTodo : KEYS.ul;
  return node.type;
}

const isCodeLine = (node: TElement) => node.type === KEYS.codeLine;

/** The block holding the caret; a code line stands for its code block. */
function caretBlock(editor: SlateEditor): NodeEntry<TElement> | undefined {
  return editor.api.block<TElement>({ match: (n) => editor.api.isBlock(n) && !isCodeLine(n as TElement) });
}

/** The lowest blocks of the selection, each once; code lines stand for their code blocks. */
function selectedBlocks(editor: SlateEditor): NodeEntry<TElement>[] {
  const seen = new Set<string>();
  const entries: NodeEntry<TElement>[] = [];
  for (const [node, path] of editor.api.blocks<TElement>({ mode: 'lowest' })) {
    const entry: NodeEntry<TElement> | undefined = isCodeLine(node) ? editor.api.parent<TElement>(path) : [node, path];
    if (!entry || seen.has(entry[1].join())) continue;
    seen.add(entry[1].join());
    entries.push(entry);
  }
  return entries;
}

const emptyOf = (type: string): TElement => ({ type, children: [{ text: '' }] });

const listItem = (kind: ListKind): TElement => ({
  ...emptyOf(KEYS.p), [KEYS.indent]: 1, [KEYS.listType]: kind, ...(kind === KEYS.listTodo ? { [KEYS.listChecked]: false } : {}),
});

/** A code drawing of the default diagram language, shown as code and picture. */
const codeDrawing = (code: string): TElement => ({
  type: KEYS.codeDrawing, data: { drawingType: 'Mermaid', drawingMode: 'Both', code }, children: [{ text: '' }],
});

/**
 * Inserts a block of `kind` (an element type, a list kind, or "column_group"
 * for three columns) from a menu. With `upsert`, an empty block of that kind
 * at the caret is used as it is. The empty block the caret left behind goes.
 */
export function insertBlock(editor: SlateEditor, kind: string, { upsert = false } = {}): void {
  const entry = caretBlock(editor);
  if (!entry) return;
  const [node, path] = entry;
  const sameKind = blockKind(node) === kind;
  if (upsert && sameKind && editor.api.isEmpty(node)) return;
  editor.tf.withoutNormalizing(() => {
    const current = editor.api.pathRef(path);
    const after = PathApi.next(path);
    if (kind === KEYS.blockquote) {
      editor.tf.insertNodes({ type: kind, children: [emptyOf(KEYS.p)] }, { at: after });
      const quote = editor.api.pathRef(after);
      if (editor.api.isEmpty(node)) editor.tf.removeNodes({ at: path });
      editor.tf.select(editor.api.start(quote.unref()!)!);
    } else if (isListKind(kind)) {
      editor.tf.insertNodes(listItem(kind), { at: after, select: true });
    } else if (kind === KEYS.columnGroup) {
      insertColumnGroup(editor, { at: after, columns: 3, select: true });
    } else if (kind === KEYS.codeBlock) {
      insertCodeBlock(editor);
    } else if (kind === KEYS.codeDrawing) {
      editor.tf.insertNodes(codeDrawing(''), { at: after, select: true });
    } else if (kind === KEYS.equation) {
      editor.tf.insertNodes({ ...emptyOf(kind), texExpression: '' }, { at: after, select: true });
    } else if (MEDIA_KINDS.has(kind)) {
      editor.tf.insertNodes({ type: KEYS.placeholder, mediaType: kind, children: [{ text: '' }] } as TElement, { at: after, select: true });
    } else if (kind === KEYS.table) {
      // Inside a table the new one goes after the enclosing table.
      insertTableNode(editor, { rowCount: 2, colCount: 2, header: false }, { select: true });
    } else if (kind === KEYS.hr) {
      // A rule is void: the caret goes on to a paragraph after it.
      editor.tf.insertNodes([emptyOf(KEYS.hr), emptyOf(KEYS.p)], { at: after });
      editor.tf.select(editor.api.start(PathApi.next(after))!);
    } else {
      editor.tf.insertNodes(emptyOf(kind), { at: after, select: true });
    }
    // The block the caret came from, when it is left empty and is not where
    // the caret now is (a code block made in place keeps its line).
    const left = current.unref();
    if (sameKind || !left) return;
    const leftNode = editor.api.node<TElement>(left)?.[0];
    const caret = editor.selection?.anchor.path;
    if (leftNode && editor.api.isBlock(leftNode) && editor.api.isEmpty(leftNode) && !(caret && PathApi.isCommon(left, caret))) {
      editor.tf.removeNodes({ at: left });
    }
  });
}

/** The kind shown on the turn-into trigger: the selected blocks' common kind, else a paragraph. */
export function selectedKind(editor: SlateEditor): string {
  const kinds = new Set(selectedBlocks(editor).map(([node]) => blockKind(node)));
  return kinds.size === 1 ? [...kinds][0] : KEYS.p;
}

/**
 * Turns the selected blocks into `kind` (an element type, a list kind, or
 * "column_group" for three columns).
 */
export function setBlockType(editor: SlateEditor, kind: string): void {
  if (!editor.selection) return;
  editor.tf.withoutNormalizing(() => {
    if (kind === KEYS.blockquote) {
      if (editor.api.some({ match: { type: KEYS.blockquote } })) return;
      editor.tf.wrapNodes({ type: kind, children: [] }, {
        match: (n) => editor.api.isBlock(n) && !isCodeLine(n as TElement), mode: 'lowest',
      });
      return;
    }
    if (kind === KEYS.codeDrawing) {
      // Last first, so the earlier paths stay valid. A void has no text to carry over.
      for (const [node, path] of selectedBlocks(editor).reverse()) {
        if (node.type === KEYS.codeDrawing || editor.api.isVoid(node)) continue;
        const code = node.type === KEYS.codeBlock
          ? node.children.map((line) => NodeApi.string(line)).join('\n')
          : NodeApi.string(node);
        editor.tf.removeNodes({ at: path });
        editor.tf.insertNodes(codeDrawing(code), { at: path, select: true });
      }
      return;
    }
    // A code block leaving code becomes its lines, as paragraphs.
    const hasCode = editor.api.some({ match: { type: KEYS.codeBlock } });
    if (kind !== KEYS.codeBlock && kind !== KEYS.columnGroup && hasCode) unwrapCodeBlock(editor);
    for (const [node, path] of selectedBlocks(editor)) {
      if ((node as Record<string, unknown>)[KEYS.listType]) editor.tf.unsetNodes(LIST_ATTRIBUTES, { at: path });
    }
    if (kind === KEYS.codeBlock) {
      if (hasCode) {
        unwrapCodeBlock(editor);
      } else {
        editor.tf.setNodes({ type: KEYS.codeLine }, {
          match: (n) => editor.api.isBlock(n) && !editor.api.isVoid(n as TElement) && !(n as TElement).children.some((c) => editor.api.isBlock(c)),
          mode: 'lowest',
        });
        editor.tf.wrapNodes({ type: KEYS.codeBlock, children: [] }, { match: { type: KEYS.codeLine } });
      }
      return;
    }
    if (kind === KEYS.columnGroup) {
      const entry = caretBlock(editor);
      if (entry) toggleColumnGroup(editor, { at: entry[1], columns: 3 });
      return;
    }
    for (const [node, path] of selectedBlocks(editor)) {
      if (isListKind(kind)) {
        editor.tf.setNodes({ [KEYS.indent]: 1, [KEYS.listType]: kind }, { at: path });
      } else if (node.type !== kind && !editor.api.isVoid(node)) {
        editor.tf.setNodes({ type: kind }, { at: path });
      }
    }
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

/** A table of empty cells without a header row, after the current block (or the enclosing table), caret in its first cell. */
export function insertTable(editor: SlateEditor, { rowCount = 2, colCount = 2 } = {}): void {
  insertTableNode(editor, { rowCount, colCount, header: false }, { select: true });
}

/** An upload slot for a file of this kind, after the current block. */
export function insertMediaPlaceholder(editor: SlateEditor, mediaType: MediaKind): void {
  insertBlock(editor, mediaType);
}
