// The current address read through the path parsers; re-evaluated on every navigation.
import { useMemo } from 'react';
import { useLocation } from 'react-router';
import { parseNoteLocation, workspaceIdFromLocation, type NoteLocation } from './paths';

export function useNoteLocation(): NoteLocation | null {
  const { pathname, search } = useLocation();
  return useMemo(() => parseNoteLocation(pathname, search), [pathname, search]);
}

export function useUrlWorkspaceId(): string | null {
  const { pathname, search } = useLocation();
  return useMemo(() => workspaceIdFromLocation(pathname, search), [pathname, search]);
}
