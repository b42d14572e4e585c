// A note socket client built on real Yjs, speaking the frames the app's sync
// provider speaks, with waits that give up by themselves.
import * as Y from 'yjs';
import * as awarenessProtocol from 'y-protocols/awareness';
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import WebSocket from 'ws';
import { closedWithin, nodeUrl } from './service-client.mjs';

const MSG_SYNC = 0;
const MSG_AWARENESS = 1;
const MSG_UPDATE_SEQ = 2;

export function noteSocketUrl(serviceUrl, noteId, token, clientId) {
  const base = nodeUrl(serviceUrl).replace(/^http/, 'ws');
  return `${base}/v1/note/${noteId}/socket?token=${encodeURIComponent(token)}&clientId=${clientId}`;
}

export function encodeSyncStep1(stateVector) {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, MSG_SYNC);
  encoding.writeVarUint(e, 0);
  encoding.writeVarUint8Array(e, stateVector);
  return encoding.toUint8Array(e);
}

export function encodeUpdateSeq(seq, update) {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, MSG_UPDATE_SEQ);
  encoding.writeVarUint(e, seq);
  encoding.writeUint8Array(e, update);
  return encoding.toUint8Array(e);
}

export function encodeAwareness(update) {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, MSG_AWARENESS);
  encoding.writeVarUint8Array(e, update);
  return encoding.toUint8Array(e);
}

// The rich-text layout of the editor's Yjs binding: the root XmlText
// "content" holds one embedded XmlText per block, its attributes carrying
// the block's `type`.
export function writeParagraphs(doc, texts) {
  const content = doc.get('content', Y.XmlText);
  texts.forEach((text) => {
    const block = new Y.XmlText();
    block.applyDelta([{ insert: text }]);
    block.setAttribute('type', 'p');
    content.insertEmbed(content.length, block);
  });
}

export class NoteClient {
  /**
   * Opens the socket for `user` on `noteId`. `doc` may carry content made
   * before connecting: like the app, the client sends what the service lacks
   * once it has the service's state vector (unless `canWrite` is false).
   */
  constructor(serviceUrl, noteId, user, { doc = new Y.Doc(), canWrite = true } = {}) {
    this.doc = doc;
    this.canWrite = canWrite;
    this.awareness = new awarenessProtocol.Awareness(doc);
    this.messages = [];      // control messages, parsed
    this.binary = [];        // { kind, bytes } of every binary frame received
    this.waiters = [];
    this.seq = 0;
    this.ws = new WebSocket(noteSocketUrl(serviceUrl, noteId, user.idToken, doc.clientID));
    this.ws.binaryType = 'nodebuffer';
    this.closed = new Promise((resolve) => {
      this.ws.on('close', (code, reason) => resolve({ code, reason: reason.toString() }));
    });
    this.ws.on('error', () => {});
    this.ws.on('message', (data, isBinary) => {
      if (isBinary) this.onBinary(new Uint8Array(data));
      else {
        const text = data.toString();
        let msg = text;
        if (text !== 'pong') {
          try { msg = JSON.parse(text); } catch { msg = text; }
        }
        this.messages.push(msg);
      }
      for (const w of [...this.waiters]) w();
    });
  }

  onBinary(bytes) {
    const d = decoding.createDecoder(bytes);
    const type = decoding.readVarUint(d);
    if (type === MSG_SYNC) {
      const sub = decoding.readVarUint(d);
      const payload = decoding.readVarUint8Array(d);
      const kind = ['sync-step1', 'sync-step2', 'sync-update'][sub];
      this.binary.push({ kind, bytes: payload });
      if (kind === 'sync-step1') this.answerStep1(payload);
      else Y.applyUpdate(this.doc, payload, 'remote');
    } else if (type === MSG_AWARENESS) {
      const payload = decoding.readVarUint8Array(d);
      this.binary.push({ kind: 'awareness', bytes: payload });
      awarenessProtocol.applyAwarenessUpdate(this.awareness, payload, 'remote');
    }
  }

  answerStep1(serviceStateVector) {
    this.ws.send(encodeSyncStep1(Y.encodeStateVector(this.doc)));
    if (this.canWrite) {
      const diff = Y.encodeStateAsUpdate(this.doc, serviceStateVector);
      if (diff.length > 2) this.sendUpdate(diff);
    }
  }

  static async open(serviceUrl, noteId, user, options) {
    const c = new NoteClient(serviceUrl, noteId, user, options);
    await c.next((m) => m?.t === 'synced');
    return c;
  }

  /** Sends an update as the next numbered row; gives its number. */
  sendUpdate(update) {
    this.seq += 1;
    this.ws.send(encodeUpdateSeq(this.seq, update));
    return this.seq;
  }

  /** Changes the document locally and sends the change; gives its row number. */
  edit(fn) {
    let update = null;
    const capture = (u, origin) => { if (origin !== 'remote') update = u; };
    this.doc.on('update', capture);
    try { this.doc.transact(() => fn(this.doc)); } finally { this.doc.off('update', capture); }
    return this.sendUpdate(update);
  }

  setPresence(state) {
    this.awareness.setLocalState(state);
    this.ws.send(encodeAwareness(awarenessProtocol.encodeAwarenessUpdate(this.awareness, [this.doc.clientID])));
  }

  text() { return this.doc.getText('t').toString(); }

  /** The first control message (seen or coming) that matches, removed from the record. */
  next(match, timeoutMs = 5000) {
    return this.waitIn(this.messages, match, timeoutMs);
  }

  nextBinary(match, timeoutMs = 5000) {
    return this.waitIn(this.binary, match, timeoutMs);
  }

  async until(check, timeoutMs = 5000) {
    return this.waitIn([true], () => check(), timeoutMs, false);
  }

  async waitIn(list, match, timeoutMs, remove = true) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
      const i = list.findIndex(match);
      if (i >= 0) return remove ? list.splice(i, 1)[0] : list[i];
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`nothing matched within ${timeoutMs} ms; messages ${JSON.stringify(this.messages)}`);
      await new Promise((resolve) => {
        const timer = setTimeout(done, Math.min(left, 50));
        const self = this;
        function done() {
          clearTimeout(timer);
          self.waiters = self.waiters.filter((w) => w !== done);
          resolve();
        }
        this.waiters.push(done);
      });
    }
  }

  async closeCode(timeoutMs = 5000) {
    return closedWithin(this.closed, timeoutMs);
  }

  async close() {
    if (this.ws.readyState === WebSocket.OPEN || this.ws.readyState === WebSocket.CONNECTING) {
      this.ws.close(1000, 'client');
      await this.closeCode().catch(() => this.ws.terminate());
    }
    this.awareness.destroy();
  }
}
