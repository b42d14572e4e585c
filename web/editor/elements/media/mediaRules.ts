// The rules of media elements apart from their views: which addresses load,
// which become an embedded frame, how a drag of a side handle sizes an
// element, and the preview's zoom and download name.

export type MediaAlign = 'left' | 'center' | 'right';
export const MEDIA_ALIGNS: readonly MediaAlign[] = ['left', 'center', 'right'];
export const mediaAlign = (value: unknown): MediaAlign =>
  value === 'left' || value === 'right' ? value : 'center';

/**
 * A stored media address as something safe to load: http(s) and blob
 * addresses (and inline images for "img"); anything else, "javascript:" above
 * all, loads nothing.
 */
export function safeMediaUrl(url: string, type: string, base = window.location.href): string | undefined {
  if (type === 'img' && /^data:image\/(png|jpe?g|gif|webp|avif);/i.test(url)) return url;
  try {
    const parsed = new URL(url, base);
    return ['http:', 'https:', 'blob:'].includes(parsed.protocol) ? parsed.href : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The frame address of an embed, or null when it may not be framed. Only https
 * pages of another origin are framed (a framed page of ours would run with our
 * storage, and plain http could be changed on the way); the frame is sandboxed
 * by the view. Video pages of YouTube and Vimeo become their players.
 */
export function embedFrameUrl(url: string, ownOrigin = window.location.origin): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol !== 'https:' || parsed.origin === ownOrigin || parsed.username || parsed.password) return null;
  const host = parsed.hostname.replace(/^(www|m)\./, '');
  const videoId = /^[\w-]{6,20}$/;
  if (host === 'youtube.com' && parsed.pathname === '/watch') {
    const id = parsed.searchParams.get('v') ?? '';
    if (videoId.test(id)) return `https://www.youtube-nocookie.com/embed/${id}`;
  }
  if (host === 'youtu.be') {
    const id = parsed.pathname.slice(1);
    if (videoId.test(id)) return `https://www.youtube-nocookie.com/embed/${id}`;
  }
  if (host === 'vimeo.com') {
    const id = /^\/(\d+)$/.exec(parsed.pathname)?.[1];
    if (id) return `https://player.vimeo.com/video/${id}`;
  }
  return parsed.href;
}

/** What the sandbox of an embedded frame allows: its own scripts and popups, never our page. */
export const EMBED_SANDBOX = 'allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-presentation';

export const MIN_MEDIA_WIDTH = 80;

/**
 * The width after dragging a side handle by `dx` pixels. A centred element
 * grows on both sides, so each pixel of the pointer counts twice; the width
 * stays between the minimum and the room there is.
 */
export function resizedWidth({ startWidth, dx, side, align, maxWidth }: {
  startWidth: number; dx: number; side: 'left' | 'right'; align: MediaAlign; maxWidth: number;
}): number {
  const outward = side === 'right' ? dx : -dx;
  const width = startWidth + outward * (align === 'center' ? 2 : 1);
  return Math.round(Math.min(Math.max(width, Math.min(MIN_MEDIA_WIDTH, maxWidth)), maxWidth));
}

/** A stored width as CSS: numbers are pixels, "50%"-style strings pass, anything else is none. */
export function widthStyle(width: unknown): string | undefined {
  if (typeof width === 'number' && Number.isFinite(width) && width > 0) return `${Math.round(width)}px`;
  if (typeof width === 'string' && /^\d+(\.\d+)?(px|%)$/.test(width.trim())) return width.trim();
  return undefined;
}

export const ZOOM_MIN = 50;
export const ZOOM_MAX = 200;
export const ZOOM_STEP = 25;

export const clampZoom = (percent: number) => Math.round(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, percent)));

/** A typed zoom ("150", "150 %"), clamped; null when it is no number. */
export function parseZoom(text: string): number | null {
  const match = /^\s*(\d+(?:\.\d+)?)\s*%?\s*$/.exec(text);
  return match ? clampZoom(Number(match[1])) : null;
}

/** The next step in or out from `percent`, landing on whole steps. */
export function stepZoom(percent: number, direction: 1 | -1): number {
  const steps = percent / ZOOM_STEP;
  const next = direction > 0 ? Math.floor(steps + 1e-9) + 1 : Math.ceil(steps - 1e-9) - 1;
  return clampZoom(next * ZOOM_STEP);
}

/** The file name a downloaded image gets: the address's last path segment, else "image". */
export function downloadName(url: string): string {
  let path: string;
  try {
    path = new URL(url, 'https://invalid.invalid/').pathname;
  } catch {
    return 'image';
  }
  if (url.startsWith('data:') || url.startsWith('blob:')) return 'image';
  const last = path.split('/').pop() ?? '';
  let name: string;
  try {
    name = decodeURIComponent(last);
  } catch {
    name = last;
  }
  return safeFileName(name, 'image');
}

/** A name fit for saving: no path separators or characters file systems refuse; `fallback` when nothing is left. */
export function safeFileName(name: string, fallback: string): string {
  return name.replace(/[\\/:*?"<>|\u0000-\u001f]/g, '_').trim() || fallback;
}

/** The caption's text as one string. */
export function captionText(caption: unknown): string {
  if (!Array.isArray(caption)) return '';
  return caption.map((node) => (node && typeof node === 'object' && typeof (node as { text?: unknown }).text === 'string'
    ? (node as { text: string }).text
    : captionText((node as { children?: unknown })?.children))).join('');
}
