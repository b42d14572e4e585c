// A published drawing: the whiteboard in view mode for a visitor who is not
// signed in. Images stored inline show at once; those stored by address are
// fetched and added as they arrive, and retried while they fail.
import { useEffect, useState } from 'react';
import { useTheme } from '../../frame/theme/ThemeProvider';
import { blobToDataUrl, fetchMediaBlob } from '../../sync/uploads';
import { countScene, NO_COUNTS, sameCounts, type HeldFiles, type SceneCounts } from '../counts';
import { isFatFileRecord, splitFilesForHydration } from '../files';
import { IMAGE_RETRY_MS } from '../images';
import type { DrawElement, FileRecord } from '../scene';
import { Excalidraw, type ExcalidrawImperativeAPI } from './whiteboard';

export default function PublishedDrawing({ scene }: { scene: { elements: DrawElement[]; files: FileRecord[] } }) {
  const { theme } = useTheme();
  const [api, setApi] = useState<ExcalidrawImperativeAPI | null>(null);
  const [shown, setShown] = useState<SceneCounts>(NO_COUNTS);
  const [initialData] = useState(() => {
    const files: Record<string, unknown> = {};
    for (const f of scene.files) if (isFatFileRecord(f)) files[f.id] = f;
    return { elements: scene.elements, files, appState: { viewBackgroundColor: 'transparent' }, scrollToContent: true };
  });

  useEffect(() => {
    if (!api) return undefined;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const handled = new Set<string>();
    const hydrate = () => {
      timer = null;
      for (const ref of splitFilesForHydration(scene.files, handled).slim) {
        handled.add(ref.id);
        fetchMediaBlob(ref.url)
          .then(async (blob) => {
            const dataURL = await blobToDataUrl(blob);
            if (!live) return;
            const mimeType = typeof ref.mimeType === 'string' && ref.mimeType ? ref.mimeType : blob.type;
            const created = typeof ref.created === 'number' ? ref.created : Date.now();
            api.addFiles([{ id: ref.id, mimeType, dataURL, created }] as never);
          })
          .catch(() => {
            handled.delete(ref.id);
            if (live && !timer) timer = setTimeout(hydrate, IMAGE_RETRY_MS);
          });
      }
    };
    hydrate();
    window.addEventListener('online', hydrate);
    return () => {
      live = false;
      if (timer) clearTimeout(timer);
      window.removeEventListener('online', hydrate);
    };
  }, [api, scene]);

  return (
    <div data-drawing="" data-published-drawing="" data-shapes={shown.shapes} data-shown-images={shown.images} className="relative h-[70vh] min-h-[360px] w-full overflow-hidden rounded-lg border">
      <Excalidraw excalidrawAPI={setApi} initialData={initialData as never} viewModeEnabled
        onChange={((elements: readonly DrawElement[], _state: unknown, files: HeldFiles) =>
          setShown((before) => sameCounts(before, countScene(elements, files)))) as never}
        theme={theme === 'dark' ? 'dark' : 'light'}
        UIOptions={{
          canvasActions: {
            changeViewBackgroundColor: false, clearCanvas: false, export: false, loadScene: false,
            saveToActiveFile: false, saveAsImage: false, toggleTheme: null,
          },
          tools: { image: false },
        }} />
    </div>
  );
}
