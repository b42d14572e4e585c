// The rules of an upload slot apart from its view: what a slot of each media
// type accepts, the checks on a pick of files with their toasts, the size
// label shown while a file uploads, and swapping the finished media in for the
// slot so that undo removes it in one step.
import { YHistoryEditor } from '@slate-yjs/core';
import { KEYS, type Descendant, type SlateEditor, type TElement } from 'platejs';
import { MEDIA_MAX_BYTES, uploadMediaBlob, uploadMediaFile } from '../../sync/uploads';
import { insertBlock, type MediaKind } from '../transforms';

export interface SlotKind {
  /** The slot's own text. */
  prompt: string;
  /** The file picker's filter; empty takes any file. */
  accept: string;
  /** The word the limit toasts use. */
  typeName: string;
  maxFiles: number;
  minFiles: number;
  maxBytes: number;
}

export const SLOT_KINDS: Record<MediaKind, SlotKind> = {
  img: { prompt: 'Add an image', accept: 'image/*', typeName: 'image', maxFiles: 3, minFiles: 1, maxBytes: MEDIA_MAX_BYTES },
  video: { prompt: 'Add a video', accept: 'video/*', typeName: 'video', maxFiles: 1, minFiles: 1, maxBytes: MEDIA_MAX_BYTES },
  audio: { prompt: 'Add an audio file', accept: 'audio/*', typeName: 'audio', maxFiles: 1, minFiles: 1, maxBytes: MEDIA_MAX_BYTES },
  file: { prompt: 'Add a file', accept: '', typeName: 'file', maxFiles: 1, minFiles: 1, maxBytes: MEDIA_MAX_BYTES },
};

export const slotKind = (mediaType: unknown): SlotKind => SLOT_KINDS[(mediaType as MediaKind)] ?? SLOT_KINDS.img;

/**
 * The upload a slot's files go through: an image slot's through the image
 * upload and its list of image types, every other slot's through the file
 * upload, which takes any type.
 */
export const uploaderFor = (mediaType: unknown): typeof uploadMediaBlob =>
  slotKind(mediaType) === SLOT_KINDS.img ? uploadMediaBlob : uploadMediaFile;

const UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

/** "812 B", "3 KB", "8 MB": the largest unit that keeps the number at 1 or more, no decimals. */
export function fileSizeLabel(bytes: number): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${Math.round(value)} ${UNITS[unit]}`;
}

interface PickedFile {
  name: string;
  size: number;
  type: string;
}

const accepts = (accept: string, type: string) =>
  !accept || (accept.endsWith('/*') ? type.startsWith(accept.slice(0, -1)) : type === accept);

/** What is wrong with a pick of files for a slot, as the toast shows it; null when the pick is fine. */
export function pickProblem(files: readonly PickedFile[], kind: SlotKind): string | null {
  if (files.length > kind.maxFiles) return `The maximum number of files is ${kind.maxFiles} for ${kind.typeName}`;
  if (files.length < kind.minFiles) return `The mini um number of files is ${kind.minFiles} for ${kind.typeName}`;
  const names = (bad: readonly PickedFile[]) => bad.map((f) => f.name).join(', ');
  const wrongType = files.filter((f) => !accepts(kind.accept, f.type));
  if (wrongType.length) return `The type of files ${names(wrongType)} is invalid`;
  const empty = files.filter((f) => f.size <= 0);
  if (empty.length) return `The size of files ${names(empty)} is invalid`;
  const large = files.filter((f) => f.size > kind.maxBytes);
  if (large.length) return `The size of files ${names(large)} is too large than ${fileSizeLabel(kind.maxBytes).replace(' ', '')}`;
  return null;
}

// --- slots in the document ------------------------------------------------

/** Slots made on this page that should open the file picker as they appear. */
const pickerWanted = new Set<string>();

/** Inserts an upload slot at the caret (the insertion rule's media case) and asks it to open the file picker. */
export function insertUploadSlot(editor: SlateEditor, mediaType: MediaKind): void {
  insertBlock(editor, mediaType, { upsert: true });
  const slot = editor.api.block<TElement>({ match: { type: KEYS.placeholder } });
  if (slot?.[0].id) pickerWanted.add(String(slot[0].id));
}

/** Whether the slot `id` was just made here and wants the picker; asks once. */
export function takePickerRequest(id: string): boolean {
  return pickerWanted.delete(id);
}

export function findSlot(editor: SlateEditor, id: string) {
  return editor.api.node<TElement>({ at: [], match: (n) => (n as TElement).type === KEYS.placeholder && (n as TElement).id === id });
}

/** New empty slots of `mediaType` after the slot `id`; their ids, in order. */
export function addSlotsAfter(editor: SlateEditor, id: string, mediaType: string, count: number): string[] {
  const entry = findSlot(editor, id);
  if (!entry || count <= 0) return [];
  const [, path] = entry;
  const at = [...path.slice(0, -1), path[path.length - 1] + 1];
  const slots = Array.from({ length: count }, () => ({ type: KEYS.placeholder, mediaType, children: [{ text: '' }] }));
  editor.tf.insertNodes(slots as TElement[], { at });
  const ids: string[] = [];
  for (let i = 0; i < count; i++) {
    const node = editor.api.node<TElement>([...at.slice(0, -1), at[at.length - 1] + i])?.[0];
    if (node?.id) ids.push(String(node.id));
  }
  return ids;
}

type InsertOp = { type: 'insert_node'; node: Descendant; path: number[] };
type Batch = { operations: Array<{ type: string } & Record<string, unknown>> } & Record<string, unknown>;

/**
 * Rewrites the undo entry that inserted the slot `id` so that it inserts
 * `media` instead. True when such an entry was found.
 */
export function rewriteSlotInsert(editor: SlateEditor, id: string, media: TElement): boolean {
  const undos = (editor as unknown as { history?: { undos: Batch[] } }).history?.undos;
  if (!undos) return false;
  for (let i = undos.length - 1; i >= 0; i--) {
    const batch = undos[i];
    const at = batch.operations.findIndex((op) => op.type === 'insert_node' && (op as unknown as InsertOp).node && ((op as unknown as InsertOp).node as TElement).id === id);
    if (at < 0) continue;
    const operations = batch.operations.slice();
    operations[at] = { ...operations[at], node: media };
    undos[i] = { ...batch, operations };
    return true;
  }
  return false;
}

/**
 * Puts the finished media where the slot `id` is. The slot turns into the
 * media in place, unsaved (the local history rebases over it), and the entry that
 * inserted the slot is rewritten to insert this media: undo removes it in one
 * step, redo brings the media back. False when the slot is gone (deleted
 * while the file was uploading).
 */
export function replaceSlot(editor: SlateEditor, id: string, media: { type: string } & Record<string, unknown>): boolean {
  const entry = findSlot(editor, id);
  if (!entry) return false;
  const [, path] = entry;
  const swap = () => editor.tf.withoutNormalizing(() => {
    editor.tf.unsetNodes('mediaType', { at: path });
    editor.tf.setNodes({ ...media, placeholderId: id } as Partial<TElement>, { at: path });
  });
  // A note bound to its shared document undoes through the document's own undo
  // manager: a change made outside its tracked origin is no step there, and
  // undoing the slot's insertion takes the media it has become.
  if (YHistoryEditor.isYHistoryEditor(editor)) {
    YHistoryEditor.withoutSaving(editor, swap);
    return true;
  }
  const undos = (editor as unknown as { history?: { undos: Batch[] } }).history?.undos ?? [];
  const inserted = undos.some((batch) => batch.operations.some((op) => op.type === 'insert_node' && ((op as unknown as InsertOp).node as TElement)?.id === id));
  if (!inserted) {
    swap();
    return true;
  }
  editor.tf.withoutSaving(swap);
  const node = editor.api.node<TElement>(path)?.[0];
  if (node) rewriteSlotInsert(editor, id, structuredClone(node));
  return true;
}
