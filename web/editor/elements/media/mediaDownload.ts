// Saving a note's media: the bytes come from the media cache when they are
// ours (so a file downloads offline too) and are handed to the app's own save
// path (the system dialog on the desktop).
import { saveExport } from '../../../noteExport/save';
import { fetchMediaBlob, isMediaUrl } from '../../../sync/uploads';
import { toast } from '../../../ui/toaster';

/** Saves the media at `url` as `name`; `noun` names it in the failure toast. */
export async function downloadMedia(url: string, name: string, noun: 'image' | 'file'): Promise<void> {
  let blob: Blob;
  try {
    blob = isMediaUrl(url) ? await fetchMediaBlob(url) : await fetch(url).then((res) => {
      if (!res.ok) throw new Error(`${noun} fetch failed: ${res.status}`);
      return res.blob();
    });
  } catch (error) {
    // Another site's media that cannot be read here: let the browser fetch it itself.
    console.warn('[media] download through the page failed, handing the address to the browser', error);
    if (url.startsWith('data:') || /^https?:/i.test(url)) window.open(url, '_blank', 'noopener');
    else toast.error(`Couldn't download the ${noun}.`);
    return;
  }
  const bytes = new Uint8Array(await blob.arrayBuffer());
  await saveExport({ name, type: blob.type || 'application/octet-stream', bytes });
}
