// What a note and a workspace directory hold, read from the service (through
// its own sockets, as a reader) and from a browser's device cache, so tests
// can compare every replica with the service.
import * as Y from 'yjs';
import { NoteClient } from '../protocol/note-client.mjs';
import { WorkspaceSocket, socketUrl } from '../protocol/service-client.mjs';

/** The plain text of a rich-text note: its blocks' text, one line each. */
export function noteText(doc) {
  const walk = (xml) => xml.toDelta().map((part) => {
    if (typeof part.insert === 'string') return part.insert;
    if (part.insert instanceof Y.XmlText) return `${walk(part.insert)}\n`;
    return '';
  }).join('');
  return walk(doc.get('content', Y.XmlText));
}

/** The note as the service holds it: { doc, text, stateVector }. */
export async function serviceNote(serviceUrl, noteId, idToken) {
  const client = await NoteClient.open(serviceUrl, noteId, { idToken }, { canWrite: false });
  try {
    return describe(client.doc);
  } finally {
    await client.close();
  }
}

/** The workspace's notes and folders as the service holds them. */
export async function serviceDirectory(serviceUrl, wsId, idToken) {
  const socket = new WorkspaceSocket(socketUrl({ serviceUrl }, wsId, idToken));
  try {
    const { notes, folders } = await socket.next((m) => m?.t === 'snapshot', 10_000);
    return { notes, folders };
  } finally {
    await socket.close();
  }
}

/** The note as a browser page's device cache holds it, or null when it has none. */
export async function cachedNote(page, uid, noteId) {
  const updates = await page.evaluate((name) => new Promise((resolve) => {
    const req = indexedDB.open(name);
    req.onupgradeneeded = () => req.transaction.abort();
    req.onerror = () => resolve(null);
    req.onsuccess = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains('updates')) {
        db.close();
        resolve(null);
        return;
      }
      const all = db.transaction('updates').objectStore('updates').getAll();
      all.onsuccess = () => {
        db.close();
        resolve(all.result.map((u) => Array.from(u)));
      };
      all.onerror = () => {
        db.close();
        resolve(null);
      };
    };
  }), `memoquay:${uid}:${noteId}`);
  if (!updates) return null;
  const doc = new Y.Doc();
  for (const u of updates) Y.applyUpdate(doc, Uint8Array.from(u));
  return describe(doc);
}

function describe(doc) {
  return { doc, text: noteText(doc), stateVector: Buffer.from(Y.encodeStateVector(doc)).toString('base64') };
}
