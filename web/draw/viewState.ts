// The remembered canvas position of a drawing, per signed-in user and note,
// in the browser's local storage.
export interface DrawView {
  x: number;
  y: number;
  zoom: number;
}

export const VIEW_KEY_PREFIX = 'memoquay-draw-view:';
export const VIEW_SAVE_DELAY_MS = 300;

export const viewKey = (uid: string | null | undefined, noteId: string) => `${VIEW_KEY_PREFIX}${uid ?? ''}:${noteId}`;

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The stored text as a view, or null when it is missing, unreadable or not three numbers (a zoom must be positive). */
export function parseView(raw: string | null | undefined): DrawView | null {
  if (!raw) return null;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const { x, y, zoom } = value as Record<string, unknown>;
  if (!finite(x) || !finite(y) || !finite(zoom) || zoom <= 0) return null;
  return { x, y, zoom };
}

export function readView(storage: Pick<Storage, 'getItem'> | null, key: string): DrawView | null {
  try {
    return parseView(storage?.getItem(key));
  } catch {
    return null;
  }
}

/** Writes the view; a full or refused storage is ignored. */
export function writeView(storage: Pick<Storage, 'setItem'> | null, key: string, view: DrawView): void {
  try {
    storage?.setItem(key, JSON.stringify({ x: view.x, y: view.y, zoom: view.zoom }));
  } catch {
    // Not remembered this time.
  }
}
