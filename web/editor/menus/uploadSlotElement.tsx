// An upload slot ("placeholder") as it is drawn: a prompt by media type that
// opens the file picker, then, on the page that uploads, the file's name,
// size and percentage (an image with its local preview) until the finished
// media takes the slot's place.
import { KEYS, type SlateEditor, type TElement } from 'platejs';
import { PlateElement, useEditorRef, useReadOnly, type PlateElementProps } from 'platejs/react';
import { ImagePlus, File as FileIcon, Film, Music } from 'lucide-react';
import { useEffect, useRef, useSyncExternalStore, type ReactNode } from 'react';
import { describeMediaError } from '../../sync/uploads';
import { Spinner } from '../../ui/spinner';
import { toast } from '../../ui/toaster';
import { cn } from '../../ui/cn';
import { addSlotsAfter, fileSizeLabel, pickProblem, replaceSlot, slotKind, takePickerRequest, uploaderFor } from './uploadSlot';

interface SlotUpload {
  name: string;
  size: number;
  fraction: number;
  /** A local object address of an image, shown until the upload ends. */
  preview?: string;
}

// Uploads in flight on this page, by slot id. Others in the note see only the slot.
const uploads = new Map<string, SlotUpload>();
const listeners = new Set<() => void>();
const notify = () => listeners.forEach((l) => l());
const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};
function setUpload(id: string, upload: SlotUpload | null) {
  const old = uploads.get(id);
  if (old?.preview && old.preview !== upload?.preview) URL.revokeObjectURL(old.preview);
  if (upload) uploads.set(id, upload);
  else uploads.delete(id);
  notify();
}

/** Uploads `file` for the slot `id` and swaps the result in; a failure leaves the slot and says why. */
async function uploadInto(editor: SlateEditor, id: string, mediaType: string, file: File): Promise<void> {
  const preview = mediaType === KEYS.img && file.type.startsWith('image/') ? URL.createObjectURL(file) : undefined;
  setUpload(id, { name: file.name, size: file.size, fraction: 0, preview });
  try {
    const { url } = await uploaderFor(mediaType)(file, {
      name: file.name || slotKind(mediaType).typeName,
      onProgress: (fraction) => uploads.has(id) && setUpload(id, { ...uploads.get(id)!, fraction }),
    });
    replaceSlot(editor, id, {
      type: mediaType, url, isUpload: true, ...(mediaType === KEYS.file ? { name: file.name } : {}),
    });
  } catch (error) {
    toast.error(describeMediaError(error));
  } finally {
    setUpload(id, null);
  }
}

/** A pick of files for the slot `id`: the first goes into it, the others into new slots after it. */
export function uploadPicked(editor: SlateEditor, id: string, mediaType: string, files: readonly File[]): void {
  if (!files.length) return;
  const problem = pickProblem(files, slotKind(mediaType));
  if (problem) {
    toast.error(problem);
    return;
  }
  const more = addSlotsAfter(editor, id, mediaType, files.length - 1);
  [id, ...more].forEach((slot, i) => void uploadInto(editor, slot, mediaType, files[i]));
}

const ICONS: Record<string, ReactNode> = {
  img: <ImagePlus />, video: <Film />, audio: <Music />, file: <FileIcon />,
};

export function UploadSlotElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const readOnly = useReadOnly();
  const element = props.element as TElement & { mediaType?: string };
  const id = String(element.id ?? '');
  const mediaType = element.mediaType ?? KEYS.img;
  const kind = slotKind(mediaType);
  const input = useRef<HTMLInputElement>(null);
  const upload = useSyncExternalStore(subscribe, () => uploads.get(id));

  // A slot just made from a menu on this page opens the picker at once.
  useEffect(() => {
    if (!readOnly && id && takePickerRequest(id)) input.current?.click();
  }, [readOnly, id]);

  const pick = () => {
    if (!readOnly && !upload) input.current?.click();
  };

  return (
    <PlateElement {...props} className="my-2">
      <div contentEditable={false} data-upload-slot={mediaType}>
        {upload ? (
          <div className="flex flex-col gap-2 rounded-md bg-muted p-3 text-sm">
            {upload.preview && (
              <div className="relative">
                <img src={upload.preview} alt="" className="block max-h-80 max-w-full rounded-md opacity-70" />
                <div className="absolute inset-0 flex items-center justify-center gap-2 font-medium">
                  <Spinner label="Uploading" />
                  {Math.round(upload.fraction * 100)}%
                </div>
              </div>
            )}
            <div className="flex items-center gap-2 text-muted-foreground" data-upload-progress="">
              {!upload.preview && <Spinner label="Uploading" />}
              <span className="truncate text-foreground">{upload.name}</span>
              <span>{fileSizeLabel(upload.size)}</span>
              <span className="ml-auto tabular-nums">{Math.round(upload.fraction * 100)}%</span>
            </div>
          </div>
        ) : (
          <button type="button" disabled={readOnly} onClick={pick}
            className={cn('flex w-full items-center gap-2 rounded-md bg-muted px-4 py-3 text-left text-sm text-muted-foreground',
              'hover:bg-muted/80 disabled:cursor-default [&_svg]:size-5')}>
            {ICONS[mediaType] ?? ICONS.img}
            {kind.prompt}
          </button>
        )}
        {!readOnly && (
          <input ref={input} type="file" hidden multiple accept={kind.accept || undefined} aria-label={kind.prompt}
            onChange={(e) => {
              const files = Array.from(e.target.files ?? []);
              e.target.value = '';
              uploadPicked(editor, id, mediaType, files);
            }} />
        )}
      </div>
      {props.children}
    </PlateElement>
  );
}
