// Images of exported notes: their public addresses, or their bytes fetched
// into the archive's images folder.
import { serviceBaseUrl } from '../sync/protocol';
import { NameTable } from './fileNames';
import type { ZipEntry } from './zip';

export type ImageMode = 'links' | 'bundle';

const EXTENSIONS: Record<string, string> = {
  'image/png': '.png', 'image/jpeg': '.jpg', 'image/gif': '.gif', 'image/webp': '.webp',
  'image/svg+xml': '.svg', 'image/avif': '.avif', 'image/bmp': '.bmp',
};

/** An image address made absolute: stored addresses may be relative to the service. */
export function absoluteUrl(url: string): string {
  if (/^(data|blob):/i.test(url)) return url;
  try {
    return new URL(url, serviceBaseUrl() || (typeof location !== 'undefined' ? location.href : undefined)).href;
  } catch {
    return url;
  }
}

/** The stem of the last path segment of an address ("photo" for ".../photo.jpg"), or "image". */
function stemOf(url: string): string {
  if (/^data:/i.test(url)) return 'image';
  try {
    const last = decodeURIComponent(new URL(url).pathname.split('/').pop() ?? '');
    return last.replace(/\.[A-Za-z0-9]{1,5}$/, '') || 'image';
  } catch {
    return 'image';
  }
}

/** The image format told by the first bytes, for answers whose type says nothing useful. */
function sniff(bytes: Uint8Array): string | null {
  const starts = (...sig: number[]) => sig.every((b, i) => bytes[i] === b);
  if (starts(0x89, 0x50, 0x4e, 0x47)) return '.png';
  if (starts(0xff, 0xd8, 0xff)) return '.jpg';
  if (starts(0x47, 0x49, 0x46, 0x38)) return '.gif';
  if (starts(0x52, 0x49, 0x46, 0x46) && String.fromCharCode(...bytes.subarray(8, 12)) === 'WEBP') return '.webp';
  const head = new TextDecoder().decode(bytes.subarray(0, 512)).trimStart();
  if (/^(<\?xml[^>]*>\s*)?(<!--[\s\S]*?-->\s*)*<svg[\s>]/i.test(head)) return '.svg';
  return null;
}

function extensionOf(type: string, url: string, bytes: Uint8Array): string {
  const known = EXTENSIONS[type.split(';')[0].trim().toLowerCase()] ?? sniff(bytes);
  if (known) return known;
  const fromUrl = /\.([A-Za-z0-9]{1,5})(?:[?#]|$)/.exec(url)?.[1]?.toLowerCase();
  return fromUrl && Object.values(EXTENSIONS).includes(`.${fromUrl}`) ? `.${fromUrl}` : '.img';
}

/**
 * The images of one archive: each address fetched once, named from its last
 * segment, unique within the folder. An image that cannot be fetched keeps
 * its address in the markdown and is counted as missing.
 */
export class ImageBundle {
  readonly entries: ZipEntry[] = [];
  missing = 0;
  private readonly byUrl = new Map<string, Promise<string | null>>();
  private readonly names = new NameTable();

  constructor(readonly folder = 'images', private readonly fetchImpl: typeof fetch = (...args) => fetch(...args)) {}

  /** The image's path inside the archive, or null when it could not be fetched. */
  add(url: string): Promise<string | null> {
    const absolute = absoluteUrl(url);
    let pending = this.byUrl.get(absolute);
    if (!pending) {
      pending = this.fetchOne(absolute);
      this.byUrl.set(absolute, pending);
    }
    return pending;
  }

  private async fetchOne(url: string): Promise<string | null> {
    try {
      const res = await this.fetchImpl(url, { credentials: 'omit' });
      if (!res.ok) throw new Error(`HTTP ${res.status}`);
      const data = new Uint8Array(await res.arrayBuffer());
      const name = this.names.take(stemOf(url), extensionOf(res.headers.get('content-type') ?? '', url, data));
      const path = `${this.folder}/${name}`;
      this.entries.push({ path, data });
      return path;
    } catch (error) {
      console.warn('[export] image left as a link', url, error);
      this.missing += 1;
      return null;
    }
  }
}

/** Bytes as a data URL (a drawing's scene file carries its images inline). */
export function dataUrl(bytes: Uint8Array, type: string): string {
  return `data:${type || 'application/octet-stream'};base64,${toBase64(bytes)}`;
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) binary += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(binary);
}
