// A drawing's scene in its note document: elements in "drawElements" and file
// records in "drawFiles", each keyed by id and stored whole as plain records in
// the whiteboard's own format. Pure over Yjs documents; no React, no DOM.
import * as Y from 'yjs';

export type DrawElement = Record<string, unknown> & {
  id: string;
  type?: string;
  index?: string | null;
  version?: number;
  versionNonce?: number;
  isDeleted?: boolean;
  fileId?: string | null;
};
export type FileRecord = Record<string, unknown> & { id: string };

export const elementsMap = (doc: Y.Doc) => doc.getMap<DrawElement>('drawElements');
export const filesMap = (doc: Y.Doc) => doc.getMap<FileRecord>('drawFiles');
export const docHasDrawContent = (doc: Y.Doc) => elementsMap(doc).size > 0;

const LINEAR_TYPES = new Set(['line', 'arrow', 'freedraw']);

/** A linear element with fewer than two points, or any other element with neither width nor height. */
export function isDegenerate(e: DrawElement): boolean {
  if (Array.isArray(e.points) || LINEAR_TYPES.has(String(e.type))) return !Array.isArray(e.points) || e.points.length < 2;
  return !e.width && !e.height;
}

const isElement = (value: unknown): value is DrawElement =>
  !!value && typeof value === 'object' && typeof (value as { id?: unknown }).id === 'string';

/** Whether a stored element shows (or stands for a deletion) when a scene is read. */
export const keepsElement = (e: DrawElement) => e.isDeleted === true || !isDegenerate(e);

const indexOf = (e: DrawElement) => (typeof e.index === 'string' ? e.index : '');

/** Drawing order: by `index` as plain strings, then by id. */
export function compareElements(a: DrawElement, b: DrawElement): number {
  const ia = indexOf(a);
  const ib = indexOf(b);
  if (ia !== ib) return ia < ib ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

/**
 * A deep copy: the whiteboard changes its elements in place, and a value
 * handed to a Yjs map stays referenced by the document, so nothing crosses
 * between the two without being copied.
 */
export const copyRecord = <T>(value: T): T => copyPlain(value) as T;

/**
 * Records are plain data (what Yjs stores: objects, arrays, primitives), so a
 * walk copies them several times faster than structuredClone, which counts
 * when thousands of elements are read at once. Anything else (a binary value)
 * still goes through structuredClone.
 */
function copyPlain(value: unknown): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (Array.isArray(value)) {
    const out = new Array<unknown>(value.length);
    for (let i = 0; i < value.length; i++) out[i] = copyPlain(value[i]);
    return out;
  }
  const proto = Object.getPrototypeOf(value);
  if (proto !== Object.prototype && proto !== null) return structuredClone(value);
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(value)) {
    const v = copyPlain((value as Record<string, unknown>)[key]);
    // A stored "__proto__" field stays data and never becomes the copy's prototype.
    if (key === '__proto__') Object.defineProperty(out, key, { value: v, enumerable: true, writable: true, configurable: true });
    else out[key] = v;
  }
  return out;
}

/** The stored elements (copies), filtered and in drawing order. */
export function elementsFromDoc(doc: Y.Doc): DrawElement[] {
  const out: DrawElement[] = [];
  elementsMap(doc).forEach((value) => {
    if (isElement(value) && keepsElement(value)) out.push(copyRecord(value));
  });
  return out.sort(compareElements);
}

/**
 * The stored elements a scene read keeps that also pass `pick`, in drawing
 * order, as stored: not copies, so only for reading.
 */
export function storedElementsWhere(doc: Y.Doc, pick: (e: DrawElement) => boolean): DrawElement[] {
  const out: DrawElement[] = [];
  elementsMap(doc).forEach((value) => {
    if (isElement(value) && pick(value) && keepsElement(value)) out.push(value);
  });
  return out.sort(compareElements);
}

/**
 * The ids of stored elements (those a scene read keeps) that `held` lacks or
 * holds with another version or nonce.
 */
export function storedElementsUnlike(doc: Y.Doc, held: readonly DrawElement[]): Set<string> {
  const heldById = new Map<string, DrawElement>();
  for (const e of held) heldById.set(e.id, e);
  const out = new Set<string>();
  elementsMap(doc).forEach((value, id) => {
    if (!isElement(value) || !keepsElement(value)) return;
    const mine = heldById.get(value.id);
    if (!mine || mine.version !== value.version || mine.versionNonce !== value.versionNonce) out.add(id);
  });
  return out;
}

/** The stored elements of the given ids (copies), filtered and in drawing order; absent ids are skipped. */
export function elementsFromDocByIds(doc: Y.Doc, ids: Iterable<string>): DrawElement[] {
  const map = elementsMap(doc);
  const out: DrawElement[] = [];
  for (const id of ids) {
    const value = map.get(id);
    if (isElement(value) && keepsElement(value)) out.push(copyRecord(value));
  }
  return out.sort(compareElements);
}

export function filesFromDoc(doc: Y.Doc): FileRecord[] {
  const out: FileRecord[] = [];
  filesMap(doc).forEach((value) => {
    if (isElement(value)) out.push(copyRecord(value));
  });
  return out;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** Newer: a higher version, or the same version with another nonce (the whiteboard settles that tie). */
export function isNewerElement(candidate: DrawElement, stored: DrawElement | undefined): boolean {
  if (!stored) return true;
  const cv = num(candidate.version);
  const sv = num(stored.version);
  return cv > sv || (cv === sv && candidate.versionNonce !== stored.versionNonce);
}

export interface SceneToWrite {
  elements: readonly DrawElement[];
  files?: Readonly<Record<string, FileRecord>> | readonly FileRecord[];
}

/**
 * Stores, in one transaction under `origin`, every element that is new or
 * newer than its stored copy and every file whose id is not stored yet.
 * Degenerate elements (a rectangle of no size, a line of one point) are never
 * stored, with one exception: the deletion of an element already stored is,
 * whatever its shape, so that a removed element does not come back.
 */
export function writeSceneToDoc(doc: Y.Doc, scene: SceneToWrite, origin: unknown): boolean {
  const elements = elementsMap(doc);
  const files = filesMap(doc);
  const elementWrites: DrawElement[] = [];
  for (const element of scene.elements) {
    if (!isElement(element)) continue;
    const stored = elements.get(element.id);
    if (isDegenerate(element) && !(element.isDeleted === true && stored)) continue;
    if (isNewerElement(element, stored)) elementWrites.push(element);
  }
  const fileWrites: FileRecord[] = [];
  const givenFiles = scene.files ? (Array.isArray(scene.files) ? scene.files : Object.values(scene.files)) : [];
  for (const file of givenFiles as FileRecord[]) {
    if (isElement(file) && !files.has(file.id)) fileWrites.push(file);
  }
  if (elementWrites.length === 0 && fileWrites.length === 0) return false;
  doc.transact(() => {
    for (const e of elementWrites) elements.set(e.id, copyRecord(e));
    for (const f of fileWrites) files.set(f.id, copyRecord(f));
  }, origin);
  return true;
}

/** The distinct file ids of live image elements that have no record in the files map. */
export function unresolvedImageFileIds(
  elements: readonly DrawElement[],
  files: { has(id: string): boolean },
): string[] {
  const out = new Set<string>();
  for (const e of elements) {
    if (e.type !== 'image' || e.isDeleted === true) continue;
    if (typeof e.fileId === 'string' && e.fileId && !files.has(e.fileId)) out.add(e.fileId);
  }
  return [...out];
}

/** A drawing read from stored updates (the published page), through a throw-away document. */
export function stateToScene(updates: readonly Uint8Array[]): { elements: DrawElement[]; files: FileRecord[] } {
  const doc = new Y.Doc();
  try {
    for (const u of updates) Y.applyUpdate(doc, u);
    return { elements: elementsFromDoc(doc), files: filesFromDoc(doc) };
  } finally {
    doc.destroy();
  }
}
