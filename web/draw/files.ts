// File records of a drawing's images. The fat form carries the bytes as a
// data URL; the slim form the address of the uploaded file. This view writes
// only slim records and reads both.
import type { FileRecord } from './scene';

export type FatFileRecord = FileRecord & { mimeType?: string; dataURL: string; created?: number };
export type SlimFileRef = FileRecord & { mimeType?: string; url: string; size?: number; created?: number };

export const isFatFileRecord = (f: unknown): f is FatFileRecord =>
  !!f && typeof f === 'object' && typeof (f as { dataURL?: unknown }).dataURL === 'string';

export const isSlimFileRef = (f: unknown): f is SlimFileRef =>
  !!f && typeof f === 'object' && typeof (f as { url?: unknown }).url === 'string' && !isFatFileRecord(f);

/** The fat records, and the slim records whose ids are not handled yet. */
export function splitFilesForHydration(
  files: readonly FileRecord[],
  handled: { has(id: string): boolean },
): { fat: FatFileRecord[]; slim: SlimFileRef[] } {
  const fat: FatFileRecord[] = [];
  const slim: SlimFileRef[] = [];
  for (const f of files) {
    if (!f || typeof f.id !== 'string') continue;
    if (isFatFileRecord(f)) fat.push(f);
    else if (isSlimFileRef(f) && !handled.has(f.id)) slim.push(f);
  }
  return { fat, slim };
}

export function slimRecord(id: string, mimeType: string, url: string, size: number, created: number): SlimFileRef {
  return { id, mimeType, url, size, created };
}
