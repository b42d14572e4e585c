// When a drawing's preview is drawn again: 500 ms after the last change, and
// only the answer to the latest request may reach the preview (engines answer
// out of order: a slow large diagram must not overwrite a newer small one).
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';

export const PREVIEW_DELAY_MS = 500;

export interface PreviewState {
  /** The drawing as an image address; '' when there is none. */
  image: string;
  loading: boolean;
}

export interface PreviewScheduler<T> {
  /** A new input: drawn after the delay, unless another comes first. */
  schedule(input: T): void;
  dispose(): void;
}

export function createPreviewScheduler<T>(
  render: (input: T) => Promise<string>,
  publish: (state: PreviewState) => void,
  delayMs = PREVIEW_DELAY_MS,
): PreviewScheduler<T> {
  let latest = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let image = '';
  const stop = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  return {
    schedule(input) {
      stop();
      // Anything still under way answers an older input now.
      const request = ++latest;
      timer = setTimeout(() => {
        timer = undefined;
        publish({ image, loading: true });
        render(input).then(
          (next) => {
            if (request !== latest) return;
            image = next;
            publish({ image, loading: false });
          },
          () => {
            // Logged by the renderer; the pane shows its waiting text.
            if (request !== latest) return;
            image = '';
            publish({ image, loading: false });
          },
        );
      }, delayMs);
    },
    dispose() {
      stop();
      latest += 1;
    },
  };
}

const THEME_ATTRIBUTES = ['class', 'style', 'data-theme', 'data-vibe', 'data-contrast'];

function subscribeTheme(onChange: () => void): () => void {
  const observer = new MutationObserver(onChange);
  observer.observe(document.documentElement, { attributes: true, attributeFilter: THEME_ATTRIBUTES });
  return () => observer.disconnect();
}

const themeStamp = () => THEME_ATTRIBUTES.map((name) => document.documentElement.getAttribute(name) ?? '').join('|');

/** Changes whenever the page's theme does (its mode, vibe, accent or contrast). */
export const useThemeStamp = () => useSyncExternalStore(subscribeTheme, themeStamp, () => '');

/** The preview of `input`, drawn again when its key or the theme changes. */
export function usePreview<T>(input: T, key: string, render: (input: T) => Promise<string>, enabled: boolean): PreviewState {
  const [state, setState] = useState<PreviewState>({ image: '', loading: false });
  const renderRef = useRef(render);
  renderRef.current = render;
  const scheduler = useRef<PreviewScheduler<T> | null>(null);
  useEffect(() => {
    const s = createPreviewScheduler<T>((value) => renderRef.current(value), setState);
    scheduler.current = s;
    return () => s.dispose();
  }, []);
  const stamp = useThemeStamp();
  const inputRef = useRef(input);
  inputRef.current = input;
  useEffect(() => {
    if (enabled) scheduler.current?.schedule(inputRef.current);
    else {
      scheduler.current?.dispose();
      setState({ image: '', loading: false });
    }
  }, [key, stamp, enabled]);
  return state;
}
