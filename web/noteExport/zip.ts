// Zip archives of an export. Deflated with fflate; files that do not shrink
// (images, already compressed) are stored.
import { strToU8, unzipSync, zipSync, type Zippable } from 'fflate';

export interface ZipEntry {
  path: string;
  data: Uint8Array | string;
}

const STORED = /\.(png|jpe?g|gif|webp|avif|zip)$/i;

export function makeZip(entries: readonly ZipEntry[], mtime: Date = new Date()): Uint8Array {
  const tree: Zippable = {};
  for (const { path, data } of entries) {
    const bytes = typeof data === 'string' ? strToU8(data) : data;
    tree[path] = [bytes, { level: STORED.test(path) ? 0 : 6, mtime }];
  }
  return zipSync(tree);
}

/** The files of an archive by path (for reading one back). */
export function readZip(bytes: Uint8Array): Record<string, Uint8Array> {
  return unzipSync(bytes);
}
