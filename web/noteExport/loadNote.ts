// A note's whole document for export, without opening the note: the
// service's copy read once over the note's socket (the state sent for an
// empty state vector), merged with this device's cache, which may hold
// changes not sent yet. Nothing is written anywhere.
import { IndexeddbPersistence } from 'y-indexeddb';
import * as Y from 'yjs';
import { decodeFrame, encodeSyncStep1, noteSocketUrl, parseControl, serviceBaseUrl } from '../sync/protocol';
import { docName } from '../sync/records';
import { getIdToken } from '../sync/token';

export const NOTE_READ_TIMEOUT_MS = 15000;

/** The service's state of a note as updates, and whether the service said that was all of it. */
export function readServiceState(noteId: string, timeoutMs = NOTE_READ_TIMEOUT_MS): Promise<{ updates: Uint8Array[]; complete: boolean }> {
  return new Promise((resolve) => {
    const updates: Uint8Array[] = [];
    let socket: WebSocket | null = null;
    let settled = false;
    let complete = false;
    const finish = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (socket) {
        socket.onmessage = null;
        socket.onclose = null;
        try { socket.close(1000, 'export'); } catch { /* already closed */ }
      }
      resolve({ updates, complete });
    };
    const timer = setTimeout(finish, timeoutMs);
    void getIdToken(false).then((token) => {
      if (!token || !serviceBaseUrl() || settled) return finish();
      // A client id of our own, outside the range Yjs documents pick from.
      const clientId = 2 ** 31 + Math.floor(Math.random() * 2 ** 30);
      try {
        socket = new WebSocket(noteSocketUrl(noteId, token, clientId));
      } catch {
        return finish();
      }
      socket.binaryType = 'arraybuffer';
      socket.onclose = finish;
      socket.onmessage = (event: MessageEvent) => {
        if (typeof event.data === 'string') {
          if (parseControl(event.data)?.t === 'synced') {
            complete = true;
            finish();
          }
          return;
        }
        const frame = decodeFrame(new Uint8Array(event.data as ArrayBuffer));
        if (frame.kind === 'sync-step1') socket?.send(encodeSyncStep1(Y.encodeStateVector(new Y.Doc())) as Uint8Array<ArrayBuffer>);
        else if (frame.kind === 'sync-step2' || frame.kind === 'sync-update') updates.push(frame.bytes);
      };
    });
  });
}

/** The device cache's state of a note; empty when it has none or cannot be read. */
async function readCachedState(uid: string, noteId: string): Promise<Uint8Array | null> {
  if (typeof indexedDB === 'undefined' || !uid) return null;
  // A note never opened on this device has no cache; opening one would make an empty database.
  const name = docName(uid, noteId);
  if (typeof indexedDB.databases === 'function') {
    const known = await indexedDB.databases().catch(() => null);
    if (known && !known.some((db) => db.name === name)) return null;
  }
  const doc = new Y.Doc();
  const persistence = new IndexeddbPersistence(name, doc);
  try {
    await Promise.race([persistence.whenSynced, new Promise((r) => setTimeout(r, 5000))]);
    return Y.encodeStateAsUpdate(doc);
  } catch {
    return null;
  } finally {
    // Closed without clearing: the cache stays as it was.
    await persistence.destroy().catch(() => {});
    doc.destroy();
  }
}

/**
 * The note's document, to be destroyed by the caller. A note known to have
 * content that neither the service nor this device could give is an error,
 * never an empty file.
 */
export async function loadNoteDoc(uid: string, note: { id: string; hasContent: boolean }): Promise<Y.Doc> {
  const [service, cached] = await Promise.all([readServiceState(note.id), readCachedState(uid, note.id)]);
  if (!service.complete && !cached && note.hasContent) {
    throw new Error('A note could not be read: the sync service did not answer and this device has no copy. Try again online.');
  }
  const doc = new Y.Doc();
  for (const update of [...service.updates, ...(cached ? [cached] : [])]) {
    try {
      Y.applyUpdate(doc, update);
    } catch (error) {
      console.error('[export] could not read part of a note', error);
    }
  }
  return doc;
}
