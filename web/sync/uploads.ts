// Media in notes: images uploaded through the sync service's "noteImage" route,
// videos, sounds and other files through its "noteFile" route, the document
// keeping only the public address; a device cache of fetched media and a
// pending store for images not uploaded yet.
import { serviceBaseUrl } from './protocol';
import { getIdToken } from './token';

export const MEDIA_MAX_BYTES = 8388608;
export const PENDING_MAX_AGE_MS = 2592000000;
export const UPLOAD_ROUTE = '/v1/uploads/noteImage';
export const FILE_UPLOAD_ROUTE = '/v1/uploads/noteFile';
/** What a file without a declared type is sent as. */
const UNKNOWN_TYPE = 'application/octet-stream';
const ACCEPTED = new Set([
  'image/png', 'image/jpeg', 'image/gif', 'image/webp', 'image/bmp', 'image/svg+xml', 'image/avif', 'image/jfif',
  'image/x-icon',
]);

export type MediaErrorCode = 'unconfigured' | 'unauthenticated' | 'too-large' | 'unsupported-type' | 'denied' | 'network';

const MEDIA_TEXTS: Record<MediaErrorCode, string> = {
  unconfigured: "Image uploads aren't configured (SITE_PUBLIC_SERVICE_BASE_URL).",
  unauthenticated: 'Sign in to upload images.',
  'too-large': 'Images can be at most 8MB.',
  'unsupported-type': "That file type isn't supported here.",
  denied: 'The upload server rejected the request.',
  network: 'Upload failed — check your connection and try again.',
};

export class MediaError extends Error {
  constructor(readonly code: MediaErrorCode, detail?: string) {
    super(detail || code);
    this.name = 'MediaError';
  }
}

export function describeMediaError(error: unknown): string {
  return error instanceof MediaError ? MEDIA_TEXTS[error.code] : MEDIA_TEXTS.network;
}

export const isMediaConfigured = () => serviceBaseUrl() !== '';
export const mediaBaseUrl = () => serviceBaseUrl();

/** Hosts whose https addresses are uploaded images: a setting, by default the service's own host. */
function mediaHosts(): { name: string; suffix: string } {
  const env = import.meta.env ?? {};
  let serviceHost = '';
  try {
    serviceHost = new URL(serviceBaseUrl()).hostname;
  } catch {
    serviceHost = '';
  }
  return {
    name: (env.SITE_PUBLIC_MEDIA_HOST as string | undefined) || serviceHost,
    suffix: (env.SITE_PUBLIC_MEDIA_HOST_SUFFIX as string | undefined) ?? '',
  };
}

export function isMediaUrl(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== 'https:') return false;
  const { name, suffix } = mediaHosts();
  return (!!name && url.hostname === name) || (!!suffix && url.hostname.endsWith(suffix));
}

export interface UploadResult {
  key: string;
  url: string;
}

/** Sends the bytes with progress; our own small client over XMLHttpRequest. */
function send(url: string, file: Blob, name: string, token: string, onProgress?: (f: number) => void): Promise<UploadResult | null> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url);
    xhr.setRequestHeader('authorization', `Bearer ${token}`);
    xhr.setRequestHeader('content-type', file.type || UNKNOWN_TYPE);
    xhr.setRequestHeader('x-file-name', encodeURIComponent(name));
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable) onProgress?.(e.loaded / e.total);
    };
    xhr.onerror = () => reject(new MediaError('network', 'upload request failed'));
    xhr.onload = () => {
      let body: { key?: unknown; url?: unknown; error?: unknown } | null = null;
      try {
        body = JSON.parse(xhr.responseText);
      } catch {
        body = null;
      }
      if (xhr.status === 401 || xhr.status === 403) {
        reject(new MediaError('denied', String(body?.error ?? xhr.status)));
      } else if (xhr.status === 413) {
        reject(new MediaError('too-large'));
      } else if (xhr.status === 415) {
        reject(new MediaError('unsupported-type', file.type || UNKNOWN_TYPE));
      } else if (xhr.status < 200 || xhr.status >= 300) {
        reject(new MediaError('network', String(body?.error ?? `HTTP ${xhr.status}`)));
      } else if (body && typeof body.key === 'string' && typeof body.url === 'string') {
        onProgress?.(1);
        resolve({ key: body.key, url: body.url });
      } else {
        resolve(null);
      }
    };
    xhr.send(file);
  });
}

export interface UploadOptions {
  /** The file's name. */
  name?: string;
  /** Progress from 0 to 1. */
  onProgress?: (fraction: number) => void;
}

export async function uploadMediaBlob(blob: Blob, { name = 'image', onProgress }: UploadOptions = {}): Promise<UploadResult> {
  if (!isMediaConfigured()) throw new MediaError('unconfigured');
  const token = await getIdToken(false);
  if (!token) throw new MediaError('unauthenticated');
  if (!ACCEPTED.has(blob.type)) throw new MediaError('unsupported-type', blob.type);
  if (blob.size > MEDIA_MAX_BYTES) throw new MediaError('too-large');
  return uploadTo(UPLOAD_ROUTE, blob, name, token, onProgress);
}

/**
 * A video, a sound or any other file: the checks and answers of an image
 * upload, of any type (one the browser does not know is sent as plain bytes).
 */
export async function uploadMediaFile(blob: Blob, { name = 'file', onProgress }: UploadOptions = {}): Promise<UploadResult> {
  if (!isMediaConfigured()) throw new MediaError('unconfigured');
  const token = await getIdToken(false);
  if (!token) throw new MediaError('unauthenticated');
  if (blob.size > MEDIA_MAX_BYTES) throw new MediaError('too-large');
  return uploadTo(FILE_UPLOAD_ROUTE, blob, name, token, onProgress);
}

async function uploadTo(route: string, blob: Blob, name: string, token: string,
  onProgress?: (fraction: number) => void): Promise<UploadResult> {
  let result: UploadResult | null;
  try {
    result = await send(`${mediaBaseUrl()}${route}`, blob, name, token, onProgress);
  } catch (error) {
    if (error instanceof MediaError) throw error;
    throw new MediaError('network', error instanceof Error ? error.message : String(error));
  }
  if (!result) throw new MediaError('network', 'empty upload result');
  await cacheMediaBlob(result.url, blob);
  return result;
}

// --- the media database -------------------------------------------------------

const MEDIA_DB = 'memoquay-media';
let mediaDb: Promise<IDBDatabase | null> | null = null;

function openMedia(): Promise<IDBDatabase | null> {
  if (typeof indexedDB === 'undefined') return Promise.resolve(null);
  mediaDb ??= new Promise<IDBDatabase | null>((resolve) => {
    const req = indexedDB.open(MEDIA_DB, 1);
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains('blobs')) db.createObjectStore('blobs');
      if (!db.objectStoreNames.contains('pending')) db.createObjectStore('pending');
    };
    req.onsuccess = () => {
      const db = req.result;
      db.onversionchange = () => {
        db.close();
        mediaDb = null;
      };
      resolve(db);
    };
    req.onerror = () => {
      console.warn('indexedDB open failed', req.error);
      mediaDb = null;
      resolve(null);
    };
  });
  return mediaDb;
}

/** One request in its own transaction; never fails its caller. */
async function mediaRequest<T>(store: 'blobs' | 'pending', mode: IDBTransactionMode,
  make: (s: IDBObjectStore) => IDBRequest): Promise<T | undefined> {
  try {
    const db = await openMedia();
    if (!db) return undefined;
    return await new Promise<T | undefined>((resolve) => {
      const tx = db.transaction(store, mode);
      const req = make(tx.objectStore(store));
      tx.oncomplete = () => resolve(req.result as T);
      tx.onerror = tx.onabort = () => {
        console.warn('indexedDB request failed', tx.error);
        resolve(undefined);
      };
    });
  } catch (error) {
    console.warn('indexedDB request failed', error);
    return undefined;
  }
}

export async function cacheMediaBlob(address: string, blob: Blob): Promise<void> {
  if (!isMediaUrl(address)) return;
  await mediaRequest('blobs', 'readwrite', (s) => s.put({ blob, at: Date.now() }, address));
}

const inflightFetches = new Map<string, Promise<Blob>>();

export function fetchMediaBlob(address: string): Promise<Blob> {
  const running = inflightFetches.get(address);
  if (running) return running;
  const work = (async () => {
    const media = isMediaUrl(address);
    if (media) {
      const cached = await mediaRequest<{ blob: Blob } | undefined>('blobs', 'readonly', (s) => s.get(address));
      if (cached?.blob) return cached.blob;
    }
    const res = await fetch(address);
    if (!res.ok) throw new Error(`media fetch failed: ${res.status}`);
    const blob = await res.blob();
    if (media) await cacheMediaBlob(address, blob);
    return blob;
  })();
  inflightFetches.set(address, work);
  const forget = () => inflightFetches.delete(address);
  work.then(forget, forget);
  return work;
}

export async function pendingPut(fileId: string, blob: Blob, mimeType: string): Promise<void> {
  await mediaRequest('pending', 'readwrite', (s) => s.put({ blob, mimeType, at: Date.now() }, fileId));
}

export async function pendingGet(fileId: string): Promise<{ blob: Blob; mimeType: string; at?: number } | undefined> {
  return mediaRequest('pending', 'readonly', (s) => s.get(fileId));
}

export async function pendingDelete(fileId: string): Promise<void> {
  await mediaRequest('pending', 'readwrite', (s) => s.delete(fileId));
}

/** Drops pending images older than 30 days (an entry without a time counts as oldest). */
export async function pendingSweep(now = Date.now()): Promise<void> {
  const keys = await mediaRequest<IDBValidKey[]>('pending', 'readonly', (s) => s.getAllKeys());
  const values = await mediaRequest<Array<{ at?: unknown }>>('pending', 'readonly', (s) => s.getAll());
  if (!keys || !values) return;
  const stale = keys.filter((_, i) => {
    const at = values[i]?.at;
    return typeof at !== 'number' || now - at > PENDING_MAX_AGE_MS;
  });
  for (const key of stale) await mediaRequest('pending', 'readwrite', (s) => s.delete(key));
}

// --- data URLs ------------------------------------------------------------------

export function blobToDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('could not read the image'));
    reader.readAsDataURL(blob);
  });
}

export function dataUrlToBlob(dataUrl: string, fallbackType = 'application/octet-stream'): Blob {
  const comma = dataUrl.indexOf(',');
  if (comma < 0) throw new Error('not a data URL');
  const header = dataUrl.slice(0, comma);
  const rest = dataUrl.slice(comma + 1);
  const type = /^data:([^;,]+)/i.exec(header)?.[1] || fallbackType;
  if (/;base64$/i.test(header)) {
    const binary = atob(rest);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new Blob([bytes], { type });
  }
  return new Blob([decodeURIComponent(rest)], { type });
}
