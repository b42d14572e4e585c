// Uploaded images are shown from a local object address made from the media
// cache's bytes, so a note opened offline still shows them. A failed load is
// tried again every 15 s and as soon as the browser says it is back online;
// stopping the load ignores a late answer and frees the object address.
import { fetchMediaBlob } from '../../../sync/uploads';

export const MEDIA_RETRY_MS = 15_000;

export interface MediaSourceDeps {
  fetchBlob: (address: string) => Promise<Blob>;
  createObjectUrl: (blob: Blob) => string;
  revokeObjectUrl: (url: string) => void;
  /** Where "online" is reported. */
  events: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

const browserDeps = (): MediaSourceDeps => ({
  fetchBlob: fetchMediaBlob,
  createObjectUrl: (blob) => URL.createObjectURL(blob),
  revokeObjectUrl: (url) => URL.revokeObjectURL(url),
  events: window,
});

export interface MediaSourceCallbacks {
  onReady: (objectUrl: string) => void;
  /** Each failed attempt; loading goes on. */
  onFailure?: (error: unknown) => void;
}

/** Starts loading `address`; the returned function stops it and revokes what it made. */
export function loadMediaSource(address: string, { onReady, onFailure }: MediaSourceCallbacks,
  deps: MediaSourceDeps = browserDeps()): () => void {
  let stopped = false;
  let loading = false;
  let objectUrl: string | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const attempt = () => {
    if (stopped || loading || objectUrl) return;
    clearTimeout(timer);
    timer = undefined;
    loading = true;
    deps.fetchBlob(address).then(
      (blob) => {
        loading = false;
        if (stopped) return;
        objectUrl = deps.createObjectUrl(blob);
        deps.events.removeEventListener('online', attempt);
        onReady(objectUrl);
      },
      (error) => {
        loading = false;
        if (stopped) return;
        onFailure?.(error);
        timer = setTimeout(attempt, MEDIA_RETRY_MS);
      },
    );
  };

  deps.events.addEventListener('online', attempt);
  attempt();
  return () => {
    stopped = true;
    clearTimeout(timer);
    deps.events.removeEventListener('online', attempt);
    if (objectUrl) deps.revokeObjectUrl(objectUrl);
    objectUrl = null;
  };
}
