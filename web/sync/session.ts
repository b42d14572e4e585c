// A note session: the note's document, its presence, its device cache and its
// network provider, made while the note is open.
import { useEffect, useRef, useState } from 'react';
import { IndexeddbPersistence } from 'y-indexeddb';
import { Awareness } from 'y-protocols/awareness';
import * as Y from 'yjs';
import { useDocScope } from './hooks';
import { DurableObjectProvider } from './provider';
import { docName, kindFromType, type NoteType, type Role } from './records';
import { reportStorageFailure } from './status';
import { getIdToken } from './token';

export const SLOW_SYNC_MS = 8000;

export interface NoteSession {
  ydoc: Y.Doc;
  awareness: Awareness;
  persistence: IndexeddbPersistence;
  contentProvider: DurableObjectProvider;
}

export interface NoteResources {
  session: NoteSession;
  contentPresent: boolean;
}

export interface NoteSessionMeta {
  hasContent: boolean;
  role: Role;
  type?: NoteType;
}

/** Whether a document holds content of its kind. */
export function docHasContent(doc: Y.Doc, type: NoteType | undefined): boolean {
  if (type === 'draw') return doc.getMap('drawElements').size > 0;
  if (type === 'todo') return doc.getMap('todoTasks').size > 0;
  return doc.get('content', Y.XmlText).length > 0;
}

/**
 * Resolves once the document cache has loaded, or at once when its database
 * cannot be opened (the note then opens from the service, with the storage
 * warning up). Write failures of the cache raise the warning too.
 */
export function cacheLoaded(persistence: IndexeddbPersistence): Promise<void> {
  const onError = (event: Event) => {
    const target = event.target as IDBRequest | IDBTransaction | null;
    reportStorageFailure('note cache', target?.error ?? event);
  };
  // The provider keeps its open database as a promise and does not report a failure to open it.
  const opening = (persistence as unknown as { _db: Promise<IDBDatabase> })._db;
  return Promise.race([
    persistence.whenSynced.then(() => undefined),
    opening.then(
      (db) => {
        db.addEventListener('error', onError);
        db.addEventListener('abort', onError);
        return new Promise<void>(() => {});
      },
      (error: unknown) => reportStorageFailure('note cache', error),
    ),
  ]);
}

/** While changes keep coming, the device cache is written at most this often. */
export const CACHE_WRITE_MS = 200;

/**
 * The cache provider listens for document changes from its constructor on, so
 * loading a large cache had Yjs encode the whole document once more as a change
 * nobody reads (the provider skips its own loads by origin). Nothing else writes
 * to the document before the cache has loaded: it listens from then on.
 *
 * It also wrote each change in a database transaction of its own, a few
 * milliseconds of every keystroke and of every change arriving from others.
 * Changes are gathered and written as one, at most CACHE_WRITE_MS after the
 * first, and at once when the page is hidden or left and when the cache closes.
 */
export function openNoteCache(name: string, doc: Y.Doc): IndexeddbPersistence {
  const persistence = new IndexeddbPersistence(name, doc);
  const store = (persistence as unknown as { _storeUpdate?: (update: Uint8Array, origin: unknown) => void })._storeUpdate;
  if (typeof store !== 'function') return persistence;
  doc.off('update', store);

  let pending: Uint8Array[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
    if (pending.length === 0) return;
    const update = pending.length === 1 ? pending[0] : Y.mergeUpdates(pending);
    pending = [];
    store(update, null);
  };
  const gather = (update: Uint8Array, origin: unknown) => {
    if (origin === persistence) return;
    pending.push(update);
    timer ??= setTimeout(flush, CACHE_WRITE_MS);
  };
  const onVisibility = () => {
    if (document.visibilityState === 'hidden') flush();
  };
  let listening = false;
  persistence.once('synced', () => {
    if (persistence._destroyed) return;
    listening = true;
    doc.on('update', gather);
    window.addEventListener('pagehide', flush);
    document.addEventListener('visibilitychange', onVisibility);
  });

  const destroy = persistence.destroy;
  persistence.destroy = () => {
    if (listening) {
      listening = false;
      flush();
      doc.off('update', gather);
      window.removeEventListener('pagehide', flush);
      document.removeEventListener('visibilitychange', onVisibility);
    }
    return destroy();
  };
  doc.off('destroy', destroy);
  doc.on('destroy', persistence.destroy);
  return persistence;
}

export function useNoteSession(noteId: string, meta: NoteSessionMeta | null | undefined) {
  const uid = useDocScope();
  const [resources, setResources] = useState<NoteResources | null>(null);
  const [slowSync, setSlowSync] = useState(false);
  // The record's hasContent when this note was first seen; later changes don't rebuild.
  const firstHasContent = useRef(new Map<string, boolean>());
  if (meta && !firstHasContent.current.has(noteId)) firstHasContent.current.set(noteId, meta.hasContent);
  const role = meta?.role;
  const type = meta?.type;
  const ready = !!meta;

  useEffect(() => {
    if (!uid || !ready || !role) return undefined;
    let cancelled = false;
    let slowTimer: ReturnType<typeof setTimeout> | null = null;
    const ydoc = new Y.Doc();
    const awareness = new Awareness(ydoc);
    const persistence = openNoteCache(docName(uid, noteId), ydoc);
    let provider: DurableObjectProvider | null = null;

    void cacheLoaded(persistence).then(() => {
      if (cancelled) return;
      provider = new DurableObjectProvider(ydoc, {
        noteId, uid, kind: kindFromType(type), canWrite: role !== 'viewer', ignoreOrigins: [persistence],
        getToken: getIdToken, awareness,
      });
      void provider.connect();
      const session: NoteSession = { ydoc, awareness, persistence, contentProvider: provider };
      const give = () => {
        if (cancelled) return;
        if (slowTimer) clearTimeout(slowTimer);
        setSlowSync(false);
        setResources({ session, contentPresent: docHasContent(ydoc, type) });
      };
      if (firstHasContent.current.get(noteId) && !docHasContent(ydoc, type)) {
        slowTimer = setTimeout(() => {
          if (!cancelled) setSlowSync(true);
        }, SLOW_SYNC_MS);
        void provider.whenSynced.then(give);
      } else {
        give();
      }
    });

    return () => {
      cancelled = true;
      if (slowTimer) clearTimeout(slowTimer);
      provider?.destroy();
      persistence.destroy().catch(() => {});
      awareness.destroy();
      ydoc.destroy();
      setResources(null);
      setSlowSync(false);
    };
  }, [uid, noteId, role, type, ready]);

  return { resources, slowSync };
}
