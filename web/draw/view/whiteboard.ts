// The whiteboard component's pieces this folder uses, and the adapters that
// give the drawing model its view of the component.
import '@excalidraw/excalidraw/index.css';
import './drawing.css';
import { CaptureUpdateAction, reconcileElements, restoreElements } from '@excalidraw/excalidraw';
import type { ExcalidrawImperativeAPI } from '@excalidraw/excalidraw/types';
import type { ImageBoard } from '../images';
import type { DrawElement } from '../scene';
import type { SceneBoard } from '../sceneSync';
import { pointWhiteboardAtOwnAssets } from './assets';

pointWhiteboardAtOwnAssets();

export { Excalidraw } from '@excalidraw/excalidraw';
export type { ExcalidrawImperativeAPI };
type AppState = ReturnType<ExcalidrawImperativeAPI['getAppState']>;
type Elements = Parameters<typeof reconcileElements>[0];

/** The component's merge rule: per element the higher version wins, ties to the lower nonce. */
export function reconcile(local: readonly DrawElement[], remote: readonly DrawElement[], appState: AppState): DrawElement[] {
  return reconcileElements(local as unknown as Elements, remote as unknown as Parameters<typeof reconcileElements>[1],
    appState) as unknown as DrawElement[];
}

/**
 * Stored records made whole for the component. It drops elements too small to
 * see; a deletion among them still has to reach the board, so those stay as
 * they are.
 */
export function restore(elements: DrawElement[]): DrawElement[] {
  const restored = restoreElements(elements as unknown as Elements, null) as unknown as DrawElement[];
  if (restored.length === elements.length) return restored;
  const kept = new Set(restored.map((e) => e.id));
  return [...restored, ...elements.filter((e) => !kept.has(e.id) && e.isDeleted === true)];
}

export function sceneBoard(api: ExcalidrawImperativeAPI): SceneBoard<AppState> {
  return {
    getSceneElementsIncludingDeleted: () => api.getSceneElementsIncludingDeleted() as unknown as DrawElement[],
    getAppState: () => api.getAppState(),
    replaceElements: (elements) => api.updateScene({
      elements: elements as unknown as Elements,
      captureUpdate: CaptureUpdateAction.NEVER,
    }),
  };
}

export function imageBoard(api: ExcalidrawImperativeAPI): ImageBoard {
  return {
    addFiles: (files) => api.addFiles(files as unknown as Parameters<ExcalidrawImperativeAPI['addFiles']>[0]),
    getFiles: () => api.getFiles() as unknown as ReturnType<ImageBoard['getFiles']>,
  };
}

export type { AppState as WhiteboardAppState };
