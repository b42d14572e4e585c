// What the sync client must tell the user in words: storage that stopped
// working, a note that reached its size limit, a change the service refused.
import { useEffect, useRef } from 'react';
import { useNoteFull, useSetAsideCount, useStorageTrouble } from '../sync/hooks';
import { toast } from '../ui/toaster';

export const STORAGE_TROUBLE_TEXT =
  "This device's storage isn't working, so changes are held only in memory. They still reach sync while you're online — keep this window open until it says synced.";
export const NOTE_FULL_TEXT =
  "This note has reached its size limit. New changes stay on this device and won't sync — move some of it into a new note.";
export const SET_ASIDE_TEXT = "A change couldn't be saved to sync.";
export const SET_ASIDE_DESCRIPTION = "It's kept on this device; the rest of your changes carry on syncing.";

/** The lasting storage warning above every workspace page, and the refused-change toast. */
export function SyncNotices() {
  const trouble = useStorageTrouble();
  const setAside = useSetAsideCount();
  const told = useRef(setAside);
  useEffect(() => {
    if (setAside > told.current) toast.error(SET_ASIDE_TEXT, { description: SET_ASIDE_DESCRIPTION });
    told.current = setAside;
  }, [setAside]);
  if (!trouble) return null;
  return (
    <div role="alert" className="border-b border-border bg-muted px-4 py-2 text-sm text-foreground">
      {STORAGE_TROUBLE_TEXT}
    </div>
  );
}

/** Shown in place over a note whose document the service will take no more of. */
export function NoteFullNotice({ noteId }: { noteId: string }) {
  if (!useNoteFull(noteId)) return null;
  return (
    <div role="alert" data-note-full="" className="mx-auto mt-3 w-full max-w-[720px] rounded-md border border-border bg-muted px-4 py-2 text-sm text-foreground">
      {NOTE_FULL_TEXT}
    </div>
  );
}
