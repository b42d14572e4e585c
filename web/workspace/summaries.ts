import { useEffect } from 'react';
import type * as Y from 'yjs';
import type { NotesRepo } from '../sync/notesRepo';
import type { Derived } from '../sync/summaries';

/**
 * Hands a note's summaries (title, preview, counts) to the notes repository
 * `delayMs` after the last change of what `watch` picks from the document,
 * and at once when the view leaves with a change not yet handed over. `watch`
 * and `derive` are module-level functions of the document.
 */
export function useSummariesAfterChanges(options: {
  repo: NotesRepo | null;
  noteId: string;
  doc: Y.Doc;
  enabled: boolean;
  // eslint-disable-next-line @typescript-eslint/no-explicit-any -- any shared type: only its deep events are observed
  watch: (doc: Y.Doc) => Y.AbstractType<any>;
  derive: (doc: Y.Doc) => Derived;
  delayMs: number;
}): void {
  const { repo, noteId, doc, enabled, watch, derive, delayMs } = options;
  useEffect(() => {
    if (!repo || !enabled) return undefined;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const handOver = () => {
      timer = null;
      void repo.setDerived(noteId, derive(doc));
    };
    const onChange = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(handOver, delayMs);
    };
    const target = watch(doc);
    target.observeDeep(onChange);
    return () => {
      target.unobserveDeep(onChange);
      if (timer) {
        clearTimeout(timer);
        handOver();
      }
    };
  }, [doc, repo, noteId, enabled, watch, derive, delayMs]);
}
