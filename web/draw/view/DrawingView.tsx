// A drawing note: a grey panel until the note's content is on this device,
// then the board (OpenDrawing), whose code, with the whiteboard component,
// loads while the content is being read rather than before.
import { useEffect, useState } from 'react';
import { useNotesRepo } from '../../sync/repos';
import { useNoteSession } from '../../sync/session';
import { Skeleton } from '../../ui/skeleton';
import type { NoteEditorProps } from '../../workspace/noteEditors';
import { useDelayed } from '../../workspace/pageParts';

export const DRAW_SLOW_SYNC_TEXT =
  "Still reaching for this drawing's content — it lives on another device and hasn't synced here yet. It opens the moment the connection comes back.";

type BoardModule = typeof import('./OpenDrawing');
let boardModule: BoardModule | null = null;
let boardLoad: Promise<BoardModule> | null = null;

/** The board's code, loaded once; a failed load is tried again by the next caller. */
function loadBoard(): Promise<BoardModule> {
  boardLoad ??= import('./OpenDrawing').then(
    (loaded) => (boardModule = loaded),
    (error: unknown) => {
      boardLoad = null;
      throw error;
    },
  );
  return boardLoad;
}

function useBoardModule(): BoardModule | null {
  const [board, setBoard] = useState(boardModule);
  const [failure, setFailure] = useState<{ error: unknown } | null>(null);
  useEffect(() => {
    if (board) return undefined;
    let live = true;
    loadBoard().then(
      (loaded) => live && setBoard(loaded),
      (error: unknown) => live && setFailure({ error }),
    );
    return () => {
      live = false;
    };
  }, [board]);
  // As a lazily loaded component would: the page's error boundary shows it.
  if (failure) throw failure.error;
  return board;
}

export default function DrawingView({ noteId, note, toolbarSlot }: NoteEditorProps) {
  const { resources, slowSync } = useNoteSession(noteId, note);
  const repo = useNotesRepo();
  const board = useBoardModule();
  if (!resources || !repo || !board) return <DrawingSkeleton slowSync={slowSync} />;
  const { OpenDrawing } = board;
  return <OpenDrawing key={noteId} noteId={noteId} note={note} session={resources.session} toolbarSlot={toolbarSlot ?? null} />;
}

/** Nothing for 150 ms, then a grey panel; the slow-sync line when the session says so. */
export function DrawingSkeleton({ slowSync = false }: { slowSync?: boolean }) {
  const shown = useDelayed();
  return (
    <div aria-busy="true" data-editor-placeholder="draw" className="mx-auto w-full max-w-[720px] px-8 pt-6">
      {shown && <Skeleton className="h-[400px] max-h-[60vh] w-full rounded-lg" />}
      {slowSync && <p className="mt-6 text-sm text-muted-foreground">{DRAW_SLOW_SYNC_TEXT}</p>}
    </div>
  );
}
