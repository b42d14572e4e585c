// The address an image view shows: uploaded images from the media cache as a
// local object address (loaded again while it fails), any other address as it is.
import { useEffect, useState } from 'react';
import { isMediaUrl } from '../../../sync/uploads';
import { loadMediaSource } from './mediaSource';

export interface MediaSourceState {
  src: string | undefined;
  /** The last load failed; another try is on its way. */
  failed: boolean;
}

export function useMediaSource(url: string | undefined): MediaSourceState {
  const cached = !!url && isMediaUrl(url);
  const [state, setState] = useState<{ url?: string; src?: string; failed: boolean }>({ failed: false });

  useEffect(() => {
    if (!url || !cached) return;
    setState({ url, failed: false });
    return loadMediaSource(url, {
      onReady: (src) => setState({ url, src, failed: false }),
      onFailure: (error) => {
        console.warn('[media] could not load, trying again', error);
        setState({ url, failed: true });
      },
    });
  }, [url, cached]);

  if (!url) return { src: undefined, failed: false };
  if (!cached) return { src: url, failed: false };
  // A state left from the previous address is never shown for a new one.
  return state.url === url ? { src: state.src, failed: state.failed } : { src: undefined, failed: false };
}
