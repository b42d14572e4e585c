// The whiteboard loads its fonts from the export's own copy under
// "/excalidraw/fonts/" (placed there by the build), never from a CDN.
export const DRAWING_ASSET_FOLDER = '/excalidraw/';

export function pointWhiteboardAtOwnAssets(): void {
  if (typeof window === 'undefined') return;
  // Absolute, so it holds under the desktop app's own scheme too.
  (window as unknown as { EXCALIDRAW_ASSET_PATH?: string }).EXCALIDRAW_ASSET_PATH =
    new URL(DRAWING_ASSET_FOLDER, window.location.href).href;
}
