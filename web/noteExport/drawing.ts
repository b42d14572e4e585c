// A drawing as its PNG and its scene file, through the whiteboard's own
// exporters. Loaded only when a drawing is exported.
import { exportToBlob, restoreElements, serializeAsJSON } from '@excalidraw/excalidraw';
import type { BinaryFiles } from '@excalidraw/excalidraw/types';
import { pointWhiteboardAtOwnAssets } from '../draw/view/assets';
import { isFatFileRecord, isSlimFileRef } from '../draw/files';
import type { DrawElement, FileRecord } from '../draw/scene';
import { absoluteUrl, dataUrl } from './images';

type Elements = Parameters<typeof restoreElements>[0];

/** The file records with their bytes inline; an image that cannot be fetched is left out (the board shows its placeholder). */
async function inlineFiles(records: readonly FileRecord[], fetchImpl: typeof fetch): Promise<BinaryFiles> {
  const files: Record<string, unknown> = {};
  await Promise.all(records.map(async (record) => {
    if (isFatFileRecord(record)) {
      files[record.id] = { id: record.id, mimeType: record.mimeType ?? 'image/png', dataURL: record.dataURL, created: record.created ?? Date.now() };
    } else if (isSlimFileRef(record)) {
      try {
        const res = await fetchImpl(absoluteUrl(record.url), { credentials: 'omit' });
        if (!res.ok) throw new Error(`HTTP ${res.status}`);
        const type = record.mimeType ?? res.headers.get('content-type') ?? 'image/png';
        files[record.id] = { id: record.id, mimeType: type, dataURL: dataUrl(new Uint8Array(await res.arrayBuffer()), type), created: record.created ?? Date.now() };
      } catch (error) {
        console.warn('[export] drawing image left out', record.url, error);
      }
    }
  }));
  return files as BinaryFiles;
}

export async function drawingFiles(
  stored: readonly DrawElement[], records: readonly FileRecord[], fetchImpl: typeof fetch = (...a) => fetch(...a),
): Promise<{ scene: string; png: Uint8Array | null }> {
  pointWhiteboardAtOwnAssets();
  const elements = restoreElements(stored.filter((e) => !e.isDeleted) as unknown as Elements, null);
  const files = await inlineFiles(records, fetchImpl);
  const appState = { viewBackgroundColor: '#ffffff', exportBackground: true, exportWithDarkMode: false };
  const scene = serializeAsJSON(elements, appState, files, 'local');
  let png: Uint8Array | null = null;
  if (elements.length) {
    const blob = await exportToBlob({ elements, appState, files, mimeType: 'image/png', exportPadding: 16 });
    png = new Uint8Array(await blob.arrayBuffer());
  }
  return { scene, png };
}
