// A drawing note's board: the whiteboard bound to the note session's
// document, with its tools in the page header, everyone's pointers and
// selections, images uploaded from this device, and the view position
// remembered per user. Loaded apart from the note's shell (DrawingView), so
// that its code arrives while the note's content is read from the device.
import { useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { toast } from 'sonner';
import type * as Y from 'yjs';
import { useAuth } from '../../frame/auth/AuthProvider';
import { useTheme } from '../../frame/theme/ThemeProvider';
import { deriveFromDrawDoc } from '../../sync/content';
import type { NoteMeta } from '../../sync/records';
import { useNotesRepo } from '../../sync/repos';
import type { NoteSession } from '../../sync/session';
import { syncStatus } from '../../sync/status';
import {
  blobToDataUrl, dataUrlToBlob, describeMediaError, fetchMediaBlob, isMediaConfigured, MediaError, pendingDelete,
  pendingGet, pendingPut, pendingSweep, uploadMediaBlob,
} from '../../sync/uploads';
import { usePresenceIdentity } from '../../workspace/identity';
import { useSummariesAfterChanges } from '../../workspace/summaries';
import { useIsWide } from '../../workspace/platform';
import { isFatFileRecord } from '../files';
import { ImageSync, type ImageServices } from '../images';
import { collaboratorsFromStates } from '../presence';
import { countScene, NO_COUNTS, sameCounts, type HeldFiles, type SceneCounts } from '../counts';
import { elementsFromDoc, elementsMap, filesFromDoc, type DrawElement } from '../scene';
import { SceneSync } from '../sceneSync';
import type { DrawTool } from '../tools';
import { readView, VIEW_SAVE_DELAY_MS, viewKey, writeView } from '../viewState';
import { DrawingToolbar } from './DrawingToolbar';
import { Excalidraw, imageBoard, reconcile, restore, sceneBoard, type ExcalidrawImperativeAPI } from './whiteboard';

/** Summaries go to the notes repository this long after the last change. */
export const DRAW_SUMMARY_DELAY_MS = 5000;

const mediaServices: ImageServices = {
  upload: (blob) => uploadMediaBlob(blob),
  fetchBlob: fetchMediaBlob,
  pendingPut, pendingGet, pendingDelete,
  pendingSweep: () => pendingSweep(),
  blobToDataUrl, dataUrlToBlob,
  errorKind: (error) => (error instanceof MediaError ? error.code : 'network'),
  describeError: describeMediaError,
  toast: (message) => toast.error(message),
};

const CANVAS_ACTIONS = {
  changeViewBackgroundColor: false, clearCanvas: false, export: false as const, loadScene: false,
  saveToActiveFile: false, saveAsImage: false, toggleTheme: null,
};
const UI_WITH_IMAGES = { canvasActions: CANVAS_ACTIONS, tools: { image: true } };
const UI_WITHOUT_IMAGES = { canvasActions: CANVAS_ACTIONS, tools: { image: false } };

function useInitialScene(doc: Y.Doc, storageKey: string) {
  // Read when the board mounts (it takes its initial data only then), and
  // handed over by a function so that no one keeps this copy of the scene
  // once the board has made its own.
  return useMemo(() => () => {
    const files: Record<string, unknown> = {};
    for (const f of filesFromDoc(doc)) if (isFatFileRecord(f)) files[f.id] = f;
    const view = readView(typeof localStorage === 'undefined' ? null : localStorage, storageKey);
    return {
      elements: elementsFromDoc(doc),
      files,
      appState: {
        viewBackgroundColor: 'transparent',
        ...(view ? { scrollX: view.x, scrollY: view.y, zoom: { value: view.zoom } } : {}),
      },
    };
  }, [doc, storageKey]);
}

export function OpenDrawing({ noteId, note, session, toolbarSlot }: {
  noteId: string; note: NoteMeta; session: NoteSession; toolbarSlot: HTMLElement | null;
}) {
  const { ydoc: doc, awareness } = session;
  const editable = note.role !== 'viewer';
  const imagesEnabled = isMediaConfigured();
  const account = useAuth().account;
  const repo = useNotesRepo();
  const { theme } = useTheme();
  const wide = useIsWide();
  const storageKey = viewKey(account?.uid ?? '', noteId);
  const initialData = useInitialScene(doc, storageKey);
  // The view's own writes carry this origin, so its observers skip their echo.
  const origin = useMemo(() => ({ drawView: noteId }), [noteId]);
  const [api, setApi] = useState<ExcalidrawImperativeAPI | null>(null);
  const [activeTool, setActiveTool] = useState<string>('selection');
  const [shown, setShown] = useState<SceneCounts>(NO_COUNTS);
  const [pointers, setPointers] = useState(0);
  // What the state above last received. The board reports every change, and
  // React keeps each state update that changes nothing (with what its closure
  // holds) until the next render, so only real changes are handed over.
  const given = useRef({ tool: 'selection', shown: NO_COUNTS, pointers: 0 });
  const frame = useRef<HTMLDivElement>(null);
  const scene = useRef<SceneSync | null>(null);
  const images = useRef<ImageSync | null>(null);
  const viewTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const saveView = useRef<() => void>(() => undefined);
  const collaborating = !!account && !!session.contentProvider;

  saveView.current = () => {
    if (viewTimer.current) clearTimeout(viewTimer.current);
    viewTimer.current = null;
    if (!api) return;
    const state = api.getAppState();
    writeView(localStorage, storageKey, { x: state.scrollX, y: state.scrollY, zoom: state.zoom.value });
  };

  // Binding to the document, images, and the flushes a hidden or closing page needs.
  useEffect(() => {
    if (!api) return undefined;
    const sync = new SceneSync(doc, origin, { reconcile, restore, canWrite: editable });
    const imageSync = new ImageSync(doc, origin, mediaServices, editable && imagesEnabled);
    scene.current = sync;
    images.current = imageSync;
    sync.attach(sceneBoard(api));
    void imageSync.attach(imageBoard(api));
    const retry = () => imageSync.retry();
    let lastStatus = syncStatus.getSnapshot();
    const unsubscribeStatus = syncStatus.subscribe(() => {
      const status = syncStatus.getSnapshot();
      if (lastStatus === 'offline' && status !== 'offline') retry();
      lastStatus = status;
    });
    const flush = () => {
      sync.flush();
      if (viewTimer.current) saveView.current();
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') flush();
    };
    window.addEventListener('online', retry);
    window.addEventListener('pagehide', flush);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('online', retry);
      window.removeEventListener('pagehide', flush);
      document.removeEventListener('visibilitychange', onVisibility);
      unsubscribeStatus();
      flush();
      sync.stop();
      imageSync.stop();
      scene.current = null;
      images.current = null;
    };
  }, [api, doc, origin, editable, imagesEnabled]);

  // Presence: who this is; everyone else's pointers and selections.
  usePresenceIdentity(awareness, session.contentProvider, account);
  useEffect(() => {
    if (!api) return undefined;
    const show = () => {
      const collaborators = collaboratorsFromStates(
        awareness.getStates() as Map<number, Record<string, unknown>>, awareness.clientID);
      api.updateScene({ collaborators: collaborators as unknown as Parameters<typeof api.updateScene>[0]['collaborators'] });
      let pointers = 0;
      for (const c of collaborators.values()) if (c.pointer) pointers += 1;
      if (pointers !== given.current.pointers) {
        given.current.pointers = pointers;
        setPointers(pointers);
      }
    };
    show();
    awareness.on('change', show);
    return () => {
      awareness.off('change', show);
      awareness.setLocalStateField('draw', null);
    };
  }, [api, awareness]);

  // Summaries: 5 s after the last change, and on leaving with one pending.
  useSummariesAfterChanges({ repo, noteId, doc, enabled: editable, watch: elementsMap, derive: deriveFromDrawDoc, delayMs: DRAW_SUMMARY_DELAY_MS });

  useEffect(() => () => {
    if (viewTimer.current) saveView.current();
  }, []);

  const onChange = (elements: readonly DrawElement[], appState: { activeTool: { type: string } }, files: HeldFiles) => {
    const tool = appState.activeTool.type;
    if (tool !== given.current.tool) {
      given.current.tool = tool;
      setActiveTool(tool);
    }
    const counts = sameCounts(given.current.shown, countScene(elements, files));
    if (counts !== given.current.shown) {
      given.current.shown = counts;
      setShown(counts);
    }
    if (!viewTimer.current) viewTimer.current = setTimeout(() => saveView.current(), VIEW_SAVE_DELAY_MS);
    if (!editable) return;
    scene.current?.localChange();
    images.current?.offerUploads();
  };

  const onPointerUpdate = (payload: { pointer: { x: number; y: number; tool: 'pointer' | 'laser' }; button: 'up' | 'down' }) => {
    awareness.setLocalStateField('draw', {
      pointer: { x: payload.pointer.x, y: payload.pointer.y, tool: payload.pointer.tool },
      button: payload.button,
      selectedElementIds: api?.getAppState().selectedElementIds ?? {},
    });
  };

  const pick = (tool: DrawTool) => {
    api?.setActiveTool(tool === 'image' ? { type: 'image', insertOnCanvasDirectly: false } : { type: tool });
    given.current.tool = tool;
    setActiveTool(tool);
    // The keyboard goes back to the canvas, so the tools' keys work from there on.
    frame.current?.querySelector<HTMLElement>('.excalidraw-container')?.focus({ preventScroll: true });
  };

  // The whiteboard re-renders only when one of its own settings changes, not
  // with every render of the page around it (a new note record, a new minute).
  const handlers = useRef({ onChange, onPointerUpdate });
  handlers.current = { onChange, onPointerUpdate };
  const board = useMemo(() => (
    <Excalidraw
      excalidrawAPI={setApi}
      initialData={initialData as never}
      onChange={((...a: Parameters<typeof onChange>) => handlers.current.onChange(...a)) as never}
      onPointerUpdate={(payload) => handlers.current.onPointerUpdate(payload)}
      theme={theme === 'dark' ? 'dark' : 'light'}
      viewModeEnabled={!editable}
      isCollaborating={collaborating}
      UIOptions={imagesEnabled ? UI_WITH_IMAGES : UI_WITHOUT_IMAGES}
    />
  ), [initialData, theme, editable, collaborating, imagesEnabled]);

  const ownTools = editable && wide && !!toolbarSlot;
  return (
    <div ref={frame} data-drawing={noteId} data-role={note.role} data-own-tools={ownTools ? '' : undefined}
      data-shapes={shown.shapes} data-shown-images={shown.images} data-pointers={pointers}
      className="relative min-h-[400px] flex-1">
      <div className="absolute inset-0">
        {board}
      </div>
      {ownTools && toolbarSlot && createPortal(
        <DrawingToolbar active={activeTool} imagesEnabled={imagesEnabled} onPick={pick} />, toolbarSlot)}
    </div>
  );
}
