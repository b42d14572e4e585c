// A note title typed in the page header and its delayed save.
import { useCallback, useEffect, useRef, useState } from 'react';

export const TITLE_SAVE_DELAY_MS = 600;

/**
 * The typed title (null until the user types) and the change handler: each
 * change restarts a 600 ms timer, after which `rename` gets the last value; a
 * rename still waiting is sent at once when the page unloads or the view goes away.
 */
export function useTitleSave(rename: (title: string) => void): [string | null, (title: string) => void] {
  const [typed, setTyped] = useState<string | null>(null);
  const pending = useRef<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const renameRef = useRef(rename);
  renameRef.current = rename;

  const flush = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const title = pending.current;
    pending.current = null;
    if (title !== null) renameRef.current(title);
  }, []);

  useEffect(() => {
    window.addEventListener('beforeunload', flush);
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('beforeunload', flush);
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, [flush]);

  const onType = useCallback((title: string) => {
    setTyped(title);
    pending.current = title;
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(flush, TITLE_SAVE_DELAY_MS);
  }, [flush]);

  return [typed, onType];
}
