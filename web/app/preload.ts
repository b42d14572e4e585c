// The code a new note needs (the note page and the text editor), fetched and
// evaluated while the workspace page is idle after it first shows, so that the
// first "New note" opens its editor without waiting for it.
import { NOTE_EDITOR_LOADERS } from '../workspace/noteEditors';

export const loadNotePage = () => import('./w/n/NotePage');

/** Where the page has no idle callbacks (WebKit), this long after the first frame. */
const FALLBACK_DELAY_MS = 300;
/** The latest an idle callback may wait on a page that stays busy. */
const IDLE_TIMEOUT_MS = 2000;

function preloadNoteCode(): void {
  // A failure here is the real load's to report when a note opens.
  for (const load of [loadNotePage, NOTE_EDITOR_LOADERS.text]) void load?.().catch(() => undefined);
}

/** Schedules the preload after the next frame, then at the page's first idle moment; returns a cancel. */
export function preloadNoteCodeWhenIdle(): () => void {
  let idle: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const frame = requestAnimationFrame(() => {
    if (typeof requestIdleCallback === 'function') idle = requestIdleCallback(preloadNoteCode, { timeout: IDLE_TIMEOUT_MS });
    else timer = setTimeout(preloadNoteCode, FALLBACK_DELAY_MS);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (idle !== null) cancelIdleCallback(idle);
    if (timer !== null) clearTimeout(timer);
  };
}
