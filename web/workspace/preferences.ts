// The sidebar's view preferences, kept per browser and shared across tabs.
import { useCallback, useMemo } from 'react';
import { usePersistedState } from '../sync/persisted';
import { useFolders, useNotes } from '../sync/hooks';
import type { NoteType } from '../sync/records';
import {
  buildNoteGroups, compareNotes, isTypeShown, readHiddenTypes, readNoteSort, toggleType, type NoteSort,
} from './noteOrder';

export const NOTE_SORT_KEY = 'memoquay-note-sort';
export const HIDDEN_TYPES_KEY = 'memoquay-hidden-note-types';
export const COLLAPSED_FOLDERS_KEY = 'memoquay-collapsed-folders';
export const SIDEBAR_ROWS_KEY = 'memoquay-sidebar-rows';

export function useNoteSort() {
  const [stored, setSort] = usePersistedState<unknown>(NOTE_SORT_KEY, 'created');
  const sort = readNoteSort(stored);
  const compare = useMemo(() => compareNotes(sort), [sort]);
  return { sort, setSort: setSort as (sort: NoteSort) => void, compare };
}

export function useNoteTypeFilter() {
  const [stored, setStored] = usePersistedState<unknown>(HIDDEN_TYPES_KEY, []);
  const hidden = useMemo(() => readHiddenTypes(stored), [stored]);
  const isShown = useCallback((type: NoteType | undefined) => isTypeShown(hidden, type), [hidden]);
  const toggle = useCallback((type: NoteType) => setStored((prev: unknown) => toggleType(readHiddenTypes(prev), type)), [setStored]);
  const reveal = useCallback((type: NoteType) => {
    if (hidden.includes(type)) setStored((prev: unknown) => readHiddenTypes(prev).filter((t) => t !== type));
  }, [hidden, setStored]);
  return { isShown, toggle, reveal, hidden };
}

type Collapsed = Record<string, boolean>;
const readCollapsed = (v: unknown): Collapsed => (v && typeof v === 'object' && !Array.isArray(v) ? (v as Collapsed) : {});

export function useCollapsedFolders() {
  const [stored, setStored] = usePersistedState<unknown>(COLLAPSED_FOLDERS_KEY, {});
  const map = readCollapsed(stored);
  const isOpen = useCallback((id: string) => map[id] !== true, [map]);
  const update = useCallback((change: (m: Collapsed) => Collapsed) => setStored((prev: unknown) => change({ ...readCollapsed(prev) })),
    [setStored]);
  const toggle = useCallback((id: string) => update((m) => ({ ...m, [id]: m[id] !== true })), [update]);
  const expand = useCallback((id: string) => {
    if (map[id] === true) update((m) => ({ ...m, [id]: false }));
  }, [map, update]);
  const forget = useCallback((id: string) => update((m) => {
    delete m[id];
    return m;
  }), [update]);
  return { isOpen, toggle, expand, forget };
}

export type SidebarRows = 'preview' | 'name';

export function useSidebarRows() {
  const [stored, setRows] = usePersistedState<unknown>(SIDEBAR_ROWS_KEY, 'preview');
  const rows: SidebarRows = stored === 'name' ? 'name' : 'preview';
  return { rows, setRows: setRows as (rows: SidebarRows) => void, showPreview: rows === 'preview' };
}

export function useNoteGroups() {
  const notes = useNotes();
  const folders = useFolders();
  return useMemo(() => buildNoteGroups(notes, folders), [notes, folders]);
}
