// The images of a drawing. Stored records are restored into the board
// (hydration); images placed on this device are kept in the pending store,
// uploaded, and recorded in the document by address once uploaded. Failures
// retry every 15 s and on reconnection, except those retrying cannot mend.
import type * as Y from 'yjs';
import { slimRecord, splitFilesForHydration, type FatFileRecord, type SlimFileRef } from './files';
import { filesFromDoc, filesMap, storedElementsWhere, unresolvedImageFileIds, type FileRecord } from './scene';

export const IMAGE_RETRY_MS = 15000;
export const UPLOAD_TOAST_GAP_MS = 5000;
const PERMANENT = new Set(['too-large', 'unsupported-type', 'unconfigured']);

/** A file as the board holds it. */
export interface BoardFile {
  id: string;
  mimeType: string;
  dataURL: string;
  created: number;
}

export interface ImageBoard {
  addFiles(files: BoardFile[]): void;
  getFiles(): Readonly<Record<string, { id: string; mimeType?: string; dataURL?: string; created?: number } | undefined>>;
}

export interface ImageServices {
  upload(blob: Blob): Promise<{ url: string }>;
  fetchBlob(url: string): Promise<Blob>;
  pendingPut(id: string, blob: Blob, mimeType: string): Promise<void>;
  pendingGet(id: string): Promise<{ blob: Blob; mimeType?: string; at?: number } | undefined>;
  pendingDelete(id: string): Promise<void>;
  pendingSweep(): Promise<void>;
  blobToDataUrl(blob: Blob): Promise<string>;
  dataUrlToBlob(dataUrl: string, fallbackType: string): Blob;
  /** The upload error's kind ("too-large", "network", …) and its text for the toast. */
  errorKind(error: unknown): string;
  describeError(error: unknown): string;
  toast(message: string): void;
  now?: () => number;
}

export class ImageSync {
  /** Given to the board, or being fetched. */
  readonly handled = new Set<string>();
  readonly uploading = new Set<string>();
  readonly failed = new Set<string>();
  private board: ImageBoard | null = null;
  private retryTimer: ReturnType<typeof setTimeout> | null = null;
  private lastToastAt = -Infinity;
  private stopped = false;
  private docAlive = true;
  private readonly now: () => number;

  constructor(
    private readonly doc: Y.Doc,
    private readonly origin: object,
    private readonly services: ImageServices,
    private readonly canWrite: boolean,
  ) {
    this.now = services.now ?? Date.now;
    doc.on('destroy', this.onDestroy);
    filesMap(doc).observe(this.onFiles);
  }

  private onDestroy = () => {
    this.docAlive = false;
  };

  private onFiles = (_event: unknown, tx: Y.Transaction) => {
    if (tx.origin !== this.origin) this.hydrate();
  };

  /** The board is ready: restore the stored images, then pick up uploads a previous session left. */
  async attach(board: ImageBoard): Promise<void> {
    this.board = board;
    this.hydrate();
    if (this.canWrite) await this.resume();
  }

  /** Gives the board every stored image it does not have yet. */
  hydrate(): void {
    const board = this.board;
    if (!board || this.stopped || !this.docAlive) return;
    const held = board.getFiles();
    for (const id of Object.keys(held)) if (held[id]?.dataURL) this.handled.add(id);
    const { fat, slim } = splitFilesForHydration(filesFromDoc(this.doc), this.handled);
    const fresh = fat.filter((f) => !this.handled.has(f.id));
    if (fresh.length) {
      for (const f of fresh) this.handled.add(f.id);
      board.addFiles(fresh.map((f) => this.boardFile(f, f.dataURL)));
    }
    for (const ref of slim) void this.fetchInto(ref);
  }

  private boardFile(record: FatFileRecord | SlimFileRef, dataURL: string, blobType = ''): BoardFile {
    const mime = typeof record.mimeType === 'string' && record.mimeType ? record.mimeType : blobType;
    const created = typeof record.created === 'number' ? record.created : this.now();
    return { id: record.id, mimeType: mime || 'application/octet-stream', dataURL, created };
  }

  private async fetchInto(ref: SlimFileRef): Promise<void> {
    this.handled.add(ref.id);
    try {
      const blob = await this.services.fetchBlob(ref.url);
      const dataURL = await this.services.blobToDataUrl(blob);
      if (this.stopped || !this.board) return;
      this.board.addFiles([this.boardFile(ref, dataURL, blob.type)]);
    } catch {
      this.handled.delete(ref.id);
      this.scheduleRetry();
    }
  }

  /** Uploads every image the board holds that the document has no record of. */
  offerUploads(): void {
    const board = this.board;
    if (!board || !this.canWrite || this.stopped || !this.docAlive) return;
    const stored = filesMap(this.doc);
    const held = board.getFiles();
    for (const id of Object.keys(held)) {
      const file = held[id];
      if (!file?.dataURL || stored.has(id) || this.uploading.has(id) || this.failed.has(id)) continue;
      void this.upload(id, file.dataURL, file.mimeType ?? '', file.created, true);
    }
  }

  private async upload(id: string, dataURL: string, mimeType: string, created: number | undefined,
    keepPending: boolean): Promise<void> {
    this.uploading.add(id);
    try {
      const blob = this.services.dataUrlToBlob(dataURL, mimeType || 'application/octet-stream');
      const type = blob.type || mimeType;
      // Kept on the device first, so a reload or a crash before the upload loses nothing.
      if (keepPending) await this.services.pendingPut(id, blob, type);
      const { url } = await this.services.upload(blob);
      this.handled.add(id);
      if (!this.docAlive) return;
      const files = filesMap(this.doc);
      if (!files.has(id)) {
        const record = slimRecord(id, type, url, blob.size, typeof created === 'number' ? created : this.now());
        this.doc.transact(() => files.set(id, record as FileRecord), this.origin);
      }
      await this.services.pendingDelete(id);
    } catch (error) {
      const kind = this.services.errorKind(error);
      if (PERMANENT.has(kind)) this.failed.add(id);
      else this.scheduleRetry();
      this.toast(this.services.describeError(error));
    } finally {
      this.uploading.delete(id);
    }
  }

  /** Images a previous session placed but never recorded: shown from the device's copy and uploaded. */
  async resume(): Promise<void> {
    await this.services.pendingSweep();
    if (this.stopped || !this.docAlive) return;
    const files = filesMap(this.doc);
    // Only image elements matter here: no copy of the whole scene.
    const images = storedElementsWhere(this.doc, (e) => e.type === 'image');
    for (const id of unresolvedImageFileIds(images, files)) {
      if (this.uploading.has(id) || this.failed.has(id)) continue;
      const entry = await this.services.pendingGet(id);
      if (!entry?.blob || this.stopped || !this.docAlive || files.has(id) || this.uploading.has(id)) continue;
      const mimeType = entry.mimeType || entry.blob.type;
      const dataURL = await this.services.blobToDataUrl(entry.blob);
      if (this.stopped || !this.board) return;
      const created = typeof entry.at === 'number' ? entry.at : this.now();
      this.board.addFiles([{ id, mimeType, dataURL, created }]);
      this.handled.add(id);
      void this.upload(id, dataURL, mimeType, created, false);
    }
  }

  private toast(message: string): void {
    const at = this.now();
    if (at - this.lastToastAt < UPLOAD_TOAST_GAP_MS) return;
    this.lastToastAt = at;
    this.services.toast(message);
  }

  /** One timer; scheduling while it runs does nothing. */
  scheduleRetry(): void {
    if (this.retryTimer || this.stopped) return;
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null;
      this.retry();
    }, IMAGE_RETRY_MS);
  }

  /** Back online, reconnected, or the retry timer: fetch and upload again. */
  retry(): void {
    this.hydrate();
    this.offerUploads();
  }

  stop(): void {
    this.stopped = true;
    if (this.retryTimer) clearTimeout(this.retryTimer);
    this.retryTimer = null;
    filesMap(this.doc).unobserve(this.onFiles);
    // Still listening for the document's end: an upload in flight must not write into a destroyed document.
    this.board = null;
  }
}
