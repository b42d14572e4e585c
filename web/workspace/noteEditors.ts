// The editors of the three note kinds, each loaded on demand the first time a
// note of its kind opens. Each editor's issue fills its slot with a loader
// such as `() => import('../editor/text/TextNoteEditor')`; an empty slot keeps
// the kind's placeholder on the page.
import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import type { NoteMeta, NoteType } from '../sync/records';

export interface NoteEditorProps {
  noteId: string;
  note: NoteMeta;
  /** Drawings only: the strip in the page header where the drawing tools go, or null. */
  toolbarSlot?: HTMLElement | null;
}

export type NoteEditorLoader = () => Promise<{ default: ComponentType<NoteEditorProps> }>;

export const NOTE_EDITOR_LOADERS: Record<NoteType, NoteEditorLoader | null> = {
  text: () => import('../editor/TextNoteEditor'),
  draw: () => import('../draw/view/DrawingView'),
  todo: () => import('../todo/view/TodoView'),
};

const made = new Map<NoteType, LazyExoticComponent<ComponentType<NoteEditorProps>>>();

/** The lazily loaded editor of a kind, made once; null while its slot is empty. */
export function noteEditorFor(type: NoteType): LazyExoticComponent<ComponentType<NoteEditorProps>> | null {
  const loader = NOTE_EDITOR_LOADERS[type];
  if (!loader) return null;
  let editor = made.get(type);
  if (!editor) made.set(type, (editor = lazy(loader)));
  return editor;
}
