// What a board shows, in two numbers the page exposes on the drawing's
// element: live shapes, and images whose picture is there.
import type { DrawElement } from './scene';

export interface SceneCounts {
  shapes: number;
  images: number;
}

export type HeldFiles = Readonly<Record<string, { dataURL?: unknown } | undefined>>;

export const NO_COUNTS: SceneCounts = { shapes: 0, images: 0 };

export function countScene(elements: readonly DrawElement[], files: HeldFiles): SceneCounts {
  let shapes = 0;
  let images = 0;
  for (const e of elements) {
    if (e.isDeleted === true) continue;
    shapes += 1;
    if (e.type === 'image' && typeof e.fileId === 'string' && typeof files[e.fileId]?.dataURL === 'string') images += 1;
  }
  return { shapes, images };
}

/** The previous value when nothing changed, so a state holder does not re-render. */
export const sameCounts = (before: SceneCounts, after: SceneCounts) =>
  before.shapes === after.shapes && before.images === after.images ? before : after;
