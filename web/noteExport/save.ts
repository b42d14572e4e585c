// Hands an exported file to the user: a download in the browser, the
// system's save dialog in the desktop app (the shell writes only where the
// user points it; the page suggests a name and nothing else).
import { isVelvo } from '../frame/desktop/bridge';
import { toBase64 } from './images';
import type { ExportFile } from './exportNotes';

export const SAVE_FILE_COMMAND = 'plugin:dialog|save_file';

/** True when the file was written or handed to the browser, false when the user cancelled. */
export async function saveExport(file: ExportFile): Promise<boolean> {
  if (isVelvo) {
    const { invoke } = await import('../frame/desktop/internals');
    const path = await invoke<string | null>(SAVE_FILE_COMMAND, { defaultName: file.name, contentType: file.type, data: toBase64(file.bytes) });
    return typeof path === 'string';
  }
  const url = URL.createObjectURL(new Blob([file.bytes as BlobPart], { type: file.type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = file.name;
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the blob by the next tasks; keep it a while for slow starts.
  setTimeout(() => URL.revokeObjectURL(url), 60000);
  return true;
}
