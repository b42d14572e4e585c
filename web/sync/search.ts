// Note search: a local title index that follows the note list, then the
// service's content search 180 ms after typing stops.
import MiniSearch from 'minisearch';
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useNotes } from './hooks';
import type { NotesRepo } from './notesRepo';
import { serviceBaseUrl } from './protocol';
import type { NoteMeta } from './records';
import { useNotesRepo } from './repos';
import { getIdToken } from './token';

export const CONTENT_SEARCH_DELAY_MS = 180;

export interface SearchHit {
  note: NoteMeta;
  snippet: string | null;
  score: number;
}

/** The title index of one notes repository, updated incrementally. */
export class TitleIndex {
  private readonly index = new MiniSearch<{ id: string; title: string }>({
    fields: ['title'],
    storeFields: [],
    searchOptions: { prefix: true, fuzzy: 0.2, maxFuzzy: 6, combineWith: 'OR' },
  });
  private readonly titles = new Map<string, string>();
  private listeners = new Set<() => void>();
  version = 0;

  /** Brings the index in line with the note list. */
  sync(notes: readonly NoteMeta[] | null): void {
    this.syncSome(notes, Infinity);
  }

  /**
   * Indexes changed titles until `budgetMs` has passed; true once the index
   * matches the list. A later call picks up where this one stopped, since
   * notes already indexed with the same title are skipped.
   */
  syncSome(notes: readonly NoteMeta[] | null, budgetMs: number): boolean {
    const list = notes ?? [];
    const until = performance.now() + budgetMs;
    let changed = false;
    let added = 0;
    for (const note of list) {
      const known = this.titles.get(note.id);
      if (known === note.title) continue;
      if (known !== undefined) this.index.discard(note.id);
      this.index.add({ id: note.id, title: note.title });
      this.titles.set(note.id, note.title);
      changed = true;
      if (++added % 64 === 0 && performance.now() > until) {
        this.changed();
        return false;
      }
    }
    // Every listed note is indexed now, so any extra entry left the list.
    if (this.titles.size > list.length) {
      const seen = new Set(list.map((n) => n.id));
      for (const id of [...this.titles.keys()]) {
        if (seen.has(id)) continue;
        this.index.discard(id);
        this.titles.delete(id);
        changed = true;
      }
    }
    if (changed) this.changed();
    return true;
  }

  private changed(): void {
    this.version += 1;
    for (const l of [...this.listeners]) l();
  }

  search(query: string): Array<{ id: string; score: number }> {
    return this.index.search(query).map((r) => ({ id: String(r.id), score: r.score }));
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };
}

interface RepoIndex {
  index: TitleIndex;
  following: boolean;
}

const indexes = new WeakMap<NotesRepo, RepoIndex>();

function entryFor(repo: NotesRepo): RepoIndex {
  let entry = indexes.get(repo);
  if (!entry) {
    entry = { index: new TitleIndex(), following: false };
    indexes.set(repo, entry);
  }
  return entry;
}

/** The repository's title index, complete and following the note list from now on. */
function indexFor(repo: NotesRepo): TitleIndex {
  const entry = entryFor(repo);
  if (!entry.following) {
    entry.index.sync(repo.notes.getSnapshot());
    repo.notes.subscribe(() => entry.index.sync(repo.notes.getSnapshot()));
    entry.following = true;
  }
  return entry.index;
}

/**
 * Builds the title index in idle slices, so a large workspace never pays for
 * it in one long task; a search that comes first finishes it at once.
 */
export function warmTitleIndex(repo: NotesRepo): () => void {
  const entry = entryFor(repo);
  let handle: number | undefined;
  const step = (deadline?: IdleDeadline) => {
    handle = undefined;
    if (entry.following) return;
    const budget = deadline ? Math.max(4, deadline.timeRemaining()) : 8;
    if (entry.index.syncSome(repo.notes.getSnapshot(), budget)) indexFor(repo);
    else schedule();
  };
  const schedule = () => {
    handle = typeof requestIdleCallback === 'function'
      ? requestIdleCallback(step, { timeout: 1000 })
      : (setTimeout(step, 16) as unknown as number);
  };
  schedule();
  return () => {
    if (handle === undefined) return;
    if (typeof cancelIdleCallback === 'function') cancelIdleCallback(handle);
    else clearTimeout(handle);
  };
}

export async function searchContent(query: string, signal?: AbortSignal): Promise<Array<{ noteId: string; snippet: string; score: number }>> {
  const base = serviceBaseUrl();
  const token = await getIdToken(false);
  if (!base || !token) return [];
  try {
    const res = await fetch(`${base}/v1/search?q=${encodeURIComponent(query)}`, {
      headers: { authorization: `Bearer ${token}` }, signal,
    });
    if (!res.ok) return [];
    const body = (await res.json()) as { hits?: Array<{ noteId: string; snippet: string; score: number }> };
    return Array.isArray(body.hits) ? body.hits : [];
  } catch {
    return [];
  }
}

// One id map per note list (the list is replaced, never changed in place), so
// a keystroke in the palette doesn't rebuild it for thousands of notes.
const idMaps = new WeakMap<readonly NoteMeta[], Map<string, NoteMeta>>();
function notesById(notes: readonly NoteMeta[]): Map<string, NoteMeta> {
  let map = idMaps.get(notes);
  if (!map) {
    map = new Map(notes.map((n) => [n.id, n]));
    idMaps.set(notes, map);
  }
  return map;
}

/** Local hits first (no snippet), then the service's hits for notes of the list that are not among them. */
export function combineHits(
  notes: readonly NoteMeta[], local: Array<{ id: string; score: number }>,
  remote: Array<{ noteId: string; snippet: string; score: number }>,
): SearchHit[] {
  const byId = notesById(notes);
  const hits: SearchHit[] = [];
  if (remote.length === 0) {
    for (const { id, score } of local) {
      const note = byId.get(id);
      if (note) hits.push({ note, snippet: null, score });
    }
    return hits;
  }
  const taken = new Set<string>();
  for (const { id, score } of local) {
    const note = byId.get(id);
    if (!note) continue;
    hits.push({ note, snippet: null, score });
    taken.add(id);
  }
  for (const hit of remote) {
    const note = byId.get(hit.noteId);
    if (!note || taken.has(hit.noteId)) continue;
    hits.push({ note, snippet: hit.snippet, score: hit.score });
    taken.add(hit.noteId);
  }
  return hits;
}

const NO_INDEX = { subscribe: () => () => {}, version: 0 };

export function useNoteSearch(query: string): SearchHit[] | null {
  const repo = useNotesRepo();
  const notes = useNotes();
  const trimmed = query.trim();
  const index = repo ? indexFor(repo) : null;
  const version = useSyncExternalStore((index ?? NO_INDEX).subscribe, () => (index ?? NO_INDEX).version);
  const [remote, setRemote] = useState<{ query: string; hits: Array<{ noteId: string; snippet: string; score: number }> }>(
    { query: '', hits: [] });

  useEffect(() => {
    if (!trimmed || !repo) return undefined;
    // Made only when the request goes out: most keystrokes never get that far.
    let abort: AbortController | null = null;
    const timer = setTimeout(() => {
      const signal = (abort = new AbortController()).signal;
      void searchContent(trimmed, signal).then((hits) => {
        if (!signal.aborted) setRemote({ query: trimmed, hits });
      });
    }, CONTENT_SEARCH_DELAY_MS);
    return () => {
      clearTimeout(timer);
      abort?.abort();
    };
  }, [trimmed, repo, version]);

  return useMemo(() => {
    if (!trimmed || !repo || !index) return null;
    const local = index.search(trimmed);
    return combineHits(notes ?? [], local, remote.query === trimmed ? remote.hits : []);
  }, [trimmed, repo, index, version, notes, remote]);
}
