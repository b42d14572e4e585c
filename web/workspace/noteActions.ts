// The two shared note changes: create a note and move a note.
import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { notePath } from '../frame/paths';
import { useActiveWorkspaceId, useFolders } from '../sync/hooks';
import type { NoteMeta, NoteType } from '../sync/records';
import { useNotesRepo } from '../sync/repos';
import { reportFailure } from './failures';
import { folderGroupId } from './noteOrder';
import { useCollapsedFolders, useNoteTypeFilter } from './preferences';

const CREATE_WORDING: Record<NoteType, string> = {
  text: 'create the note',
  draw: 'create the drawing',
  todo: 'create the to-do list',
};

export function useCreateNote() {
  const repo = useNotesRepo();
  const workspaceId = useActiveWorkspaceId();
  const navigate = useNavigate();
  const { expand } = useCollapsedFolders();
  const { reveal } = useNoteTypeFilter();
  return useCallback(async (folderId?: string | null, kind?: NoteType): Promise<void> => {
    if (!repo || !workspaceId) return;
    const type = kind ?? 'text';
    if (folderId) expand(folderGroupId(folderId));
    reveal(type);
    try {
      const id = await repo.create({ ...(folderId ? { folderId } : {}), ...(kind ? { type: kind } : {}) });
      navigate(notePath(workspaceId, id));
    } catch (error) {
      reportFailure(CREATE_WORDING[type], error);
    }
  }, [repo, workspaceId, navigate, expand, reveal]);
}

export function useMoveNote() {
  const repo = useNotesRepo();
  const folders = useFolders();
  const { expand } = useCollapsedFolders();
  return useCallback(async (note: Pick<NoteMeta, 'id' | 'folderId'>, folderId: string): Promise<void> => {
    if (!repo || note.folderId === folderId) return;
    if (folderId) {
      if (!folders.some((f) => f.id === folderId)) return;
      expand(folderGroupId(folderId));
    }
    try {
      await repo.move(note.id, folderId);
    } catch (error) {
      reportFailure('move the note', error);
    }
  }, [repo, folders, expand]);
}
