// The sidebar's sort orders, kind filter and grouping. Pure.
import type { Folder, NoteMeta, NoteType } from '../sync/records';

export type NoteSort = 'created' | 'updated' | 'title';
export const NOTE_SORTS: readonly NoteSort[] = ['created', 'updated', 'title'];
export const UNTITLED = 'Untitled';

export const readNoteSort = (value: unknown): NoteSort =>
  (NOTE_SORTS as readonly unknown[]).includes(value) ? (value as NoteSort) : 'created';

type Sortable = Pick<NoteMeta, 'id' | 'title' | 'createdAt' | 'updatedAt'>;

const byCreated = (a: Sortable, b: Sortable) =>
  b.createdAt - a.createdAt || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

export function compareNotes(sort: NoteSort): (a: Sortable, b: Sortable) => number {
  switch (sort) {
    case 'updated':
      return (a, b) => b.updatedAt - a.updatedAt || byCreated(a, b);
    case 'title':
      return (a, b) => collator.compare(a.title || UNTITLED, b.title || UNTITLED) || byCreated(a, b);
    default:
      return byCreated;
  }
}

export const NOTE_TYPES: readonly NoteType[] = ['text', 'draw', 'todo'];

export function readHiddenTypes(value: unknown): NoteType[] {
  if (!Array.isArray(value)) return [];
  const kinds = NOTE_TYPES.filter((t) => value.includes(t));
  // At least one kind is always shown.
  return kinds.length > 2 ? kinds.slice(0, 2) : kinds;
}

export const isTypeShown = (hidden: readonly NoteType[], type: NoteType | undefined) => !hidden.includes(type ?? 'text');

export function toggleType(hidden: readonly NoteType[], type: NoteType): NoteType[] {
  if (hidden.includes(type)) return hidden.filter((t) => t !== type);
  return hidden.length >= 2 ? [...hidden] : [...hidden, type];
}

export const folderGroupId = (folderId: string) => `folder:${folderId}`;

export interface FolderGroup {
  id: string;
  label: string;
  folder: Folder;
  notes: NoteMeta[];
}

export interface NoteGroups {
  folders: FolderGroup[];
  loose: NoteMeta[];
}

/** One group per folder in folder order, and the loose notes (no folder, or one that no longer exists). */
export function buildNoteGroups(notes: readonly NoteMeta[] | null, folders: readonly Folder[]): NoteGroups | null {
  if (!notes) return null;
  const groups = new Map<string, FolderGroup>();
  for (const folder of folders) {
    groups.set(folder.id, { id: folderGroupId(folder.id), label: folder.label, folder, notes: [] });
  }
  const loose: NoteMeta[] = [];
  for (const note of notes) {
    const group = note.folderId ? groups.get(note.folderId) : undefined;
    if (group) group.notes.push(note);
    else loose.push(note);
  }
  return { folders: [...groups.values()], loose };
}
