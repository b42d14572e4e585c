// Images, videos, audio, files and embeds in a text note. Each sits in one
// frame: a caption field ("Write a caption..."), alignment (left, centre,
// right; centre unless set), handles on both sides that store the width on the
// element, and a delete button. Readers of the note and the published page get
// the media and its caption only. A click on an image opens the full-screen preview.
import { AlignCenter, AlignLeft, AlignRight, Download, File as FileIcon, Trash2 } from 'lucide-react';
import { KEYS, type TElement } from 'platejs';
import {
  PlateElement, useEditorRef, useReadOnly, useSelected, type PlateElementProps,
} from 'platejs/react';
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent, type ReactNode, type SyntheticEvent } from 'react';
import { cn } from '../../../ui/cn';
import { Spinner } from '../../../ui/spinner';
import { ImagePreview, type PreviewImage } from './ImagePreview';
import {
  captionText, downloadName, EMBED_SANDBOX, embedFrameUrl, mediaAlign, resizedWidth, safeFileName, safeMediaUrl, widthStyle,
  type MediaAlign,
} from './mediaRules';
import { downloadMedia } from './mediaDownload';
import { useMediaSource } from './useMediaSource';

type MediaNode = TElement & { url?: unknown; width?: unknown; align?: unknown; caption?: unknown; name?: unknown };
const str = (v: unknown): string => (typeof v === 'string' ? v : '');

const ALIGN_CLASS: Record<MediaAlign, string> = { left: 'mr-auto', center: 'mx-auto', right: 'ml-auto' };
const ALIGN_BUTTONS: Array<{ align: MediaAlign; label: string; icon: ReactNode }> = [
  { align: 'left', label: 'Align left', icon: <AlignLeft /> },
  { align: 'center', label: 'Align center', icon: <AlignCenter /> },
  { align: 'right', label: 'Align right', icon: <AlignRight /> },
];
const KEY_STEP_PX = 10;

/**
 * Events of the caption field stay there: the note's shortcuts and paste
 * handling never see them, and a click does not select the element and take
 * the keyboard back to the note.
 */
const keep = (e: SyntheticEvent) => e.stopPropagation();

function useSetMedia(element: TElement) {
  const editor = useEditorRef();
  return (fields: Record<string, unknown>, unset: string[] = []) => {
    const path = editor.api.findPath(element);
    if (!path) return;
    editor.tf.withoutNormalizing(() => {
      if (Object.keys(fields).length) editor.tf.setNodes(fields as Partial<TElement>, { at: path });
      if (unset.length) editor.tf.unsetNodes(unset, { at: path });
    });
  };
}

function CaptionField({ element }: { element: MediaNode }) {
  const readOnly = useReadOnly();
  const setMedia = useSetMedia(element);
  const stored = captionText(element.caption);
  const [draft, setDraft] = useState(stored);
  const editing = useRef(false);

  // Another member's caption shows unless this person is typing one.
  useEffect(() => {
    if (!editing.current) setDraft(stored);
  }, [stored]);

  if (readOnly) {
    return stored ? <figcaption className="mt-1.5 text-center text-sm text-muted-foreground" data-media-caption="">{stored}</figcaption> : null;
  }
  return (
    <figcaption className={cn('mt-1', !draft && 'hidden group-hover/media:block group-focus-within/media:block group-data-[selected]/media:block')}>
      <textarea rows={1} value={draft} placeholder="Write a caption..." aria-label="Caption" spellCheck
        data-media-caption=""
        className="block w-full resize-none bg-transparent text-center text-sm text-muted-foreground outline-none field-sizing-content placeholder:text-muted-foreground/60"
        onFocus={() => { editing.current = true; }}
        onBlur={() => {
          editing.current = false;
          setDraft(stored);
        }}
        onChange={(e) => {
          // A caption is one line; a pasted line break becomes a space.
          const value = e.target.value.replace(/\r?\n/g, ' ');
          setDraft(value);
          if (value) setMedia({ caption: [{ text: value }] });
          else setMedia({}, ['caption']);
        }}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter' || e.key === 'Escape') {
            e.preventDefault();
            e.currentTarget.blur();
          }
        }}
        onKeyUp={keep} onBeforeInput={keep} onInput={keep} onPaste={keep} onCopy={keep} onCut={keep} onDrop={keep}
        onMouseDown={keep} onPointerDown={keep} onClick={keep} />
    </figcaption>
  );
}

function ResizeHandle({ side, onPointerDown, onPointerMove, onPointerUp, onKeyDown }: {
  side: 'left' | 'right';
  onPointerDown: (e: PointerEvent<HTMLDivElement>) => void;
  onPointerMove: (e: PointerEvent<HTMLDivElement>) => void;
  onPointerUp: (e: PointerEvent<HTMLDivElement>) => void;
  onKeyDown: (e: KeyboardEvent<HTMLDivElement>) => void;
}) {
  return (
    <div role="separator" aria-orientation="vertical" aria-label="Resize" tabIndex={0} data-resize-handle={side}
      className={cn('absolute inset-y-0 z-10 flex w-4 cursor-col-resize touch-none items-center justify-center outline-none',
        'opacity-0 transition-opacity group-hover/media:opacity-100 group-data-[selected]/media:opacity-100 focus-visible:opacity-100',
        side === 'left' ? '-left-2' : '-right-2')}
      onPointerDown={onPointerDown} onPointerMove={onPointerMove} onPointerUp={onPointerUp} onPointerCancel={onPointerUp}
      onKeyDown={onKeyDown}>
      <div className="h-12 max-h-[60%] min-h-6 w-1.5 rounded-full bg-foreground/70 ring-2 ring-background" />
    </div>
  );
}

/** The frame every media element is drawn in. `fill`: without a stored width it takes the whole line. */
function MediaFrame({ props, fill, toolbarAbove, children }: {
  props: PlateElementProps; fill: boolean; toolbarAbove?: boolean; children: ReactNode;
}) {
  const element = props.element as MediaNode;
  const readOnly = useReadOnly();
  const selected = useSelected();
  const setMedia = useSetMedia(element);
  const align = mediaAlign(element.align);
  const figure = useRef<HTMLElement>(null);
  const drag = useRef<{ startX: number; startWidth: number; side: 'left' | 'right'; maxWidth: number } | null>(null);
  const [draft, setDraft] = useState<number | null>(null);

  const room = () => figure.current?.parentElement?.clientWidth || figure.current?.getBoundingClientRect().width || 0;
  const startDrag = (side: 'left' | 'right') => (e: PointerEvent<HTMLDivElement>) => {
    if (e.button !== 0 || !figure.current) return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.setPointerCapture?.(e.pointerId);
    const startWidth = figure.current.getBoundingClientRect().width;
    drag.current = { startX: e.clientX, startWidth, side, maxWidth: room() || startWidth };
    setDraft(Math.round(startWidth));
  };
  const moveDrag = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    setDraft(resizedWidth({ startWidth: d.startWidth, dx: e.clientX - d.startX, side: d.side, align, maxWidth: d.maxWidth }));
  };
  const endDrag = (e: PointerEvent<HTMLDivElement>) => {
    const d = drag.current;
    if (!d) return;
    drag.current = null;
    e.currentTarget.releasePointerCapture?.(e.pointerId);
    const width = resizedWidth({ startWidth: d.startWidth, dx: e.clientX - d.startX, side: d.side, align, maxWidth: d.maxWidth });
    setDraft(null);
    if (Math.round(d.startWidth) !== width || element.width === undefined) setMedia({ width });
  };
  const keyResize = (side: 'left' | 'right') => (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
    e.preventDefault();
    e.stopPropagation();
    const startWidth = figure.current?.getBoundingClientRect().width ?? 0;
    const dx = e.key === 'ArrowRight' ? KEY_STEP_PX : -KEY_STEP_PX;
    // One key step changes the width by the step, whichever the alignment.
    setMedia({ width: resizedWidth({ startWidth, dx, side, align: 'left', maxWidth: room() || startWidth }) });
  };

  const stored = widthStyle(element.width);
  const width = draft !== null ? `${draft}px` : stored ?? (fill ? '100%' : undefined);

  return (
    <PlateElement {...props} className="my-3">
      <div contentEditable={false}>
        <figure ref={figure} data-media={element.type} data-align={align} data-selected={selected && !readOnly ? '' : undefined}
          className={cn('group/media relative m-0 block w-fit max-w-full', ALIGN_CLASS[align])}
          style={{ width }}>
          <div className="relative">
            {children}
            {!readOnly && (
              <>
                <ResizeHandle side="left" onPointerDown={startDrag('left')} onPointerMove={moveDrag} onPointerUp={endDrag} onKeyDown={keyResize('left')} />
                <ResizeHandle side="right" onPointerDown={startDrag('right')} onPointerMove={moveDrag} onPointerUp={endDrag} onKeyDown={keyResize('right')} />
                <div role="toolbar" aria-label="Media" data-media-toolbar=""
                  className={cn('absolute right-1 z-20 flex items-center gap-0.5 rounded-md border border-border bg-popover p-0.5 text-popover-foreground shadow-(--shadow-md)',
                    'opacity-0 transition-opacity group-hover/media:opacity-100 group-focus-within/media:opacity-100 group-data-[selected]/media:opacity-100',
                    toolbarAbove ? 'bottom-full mb-1' : 'top-1')}
                  onMouseDown={(e) => e.preventDefault()}>
                  {ALIGN_BUTTONS.map((b) => (
                    <button key={b.align} type="button" aria-label={b.label} title={b.label} aria-pressed={align === b.align}
                      className="flex size-7 items-center justify-center rounded hover:bg-muted aria-pressed:bg-accent aria-pressed:text-accent-foreground [&_svg]:size-4"
                      onClick={() => (b.align === 'center' ? setMedia({}, ['align']) : setMedia({ align: b.align }))}>
                      {b.icon}
                    </button>
                  ))}
                  <DeleteButton element={element} />
                </div>
              </>
            )}
          </div>
          <CaptionField element={element} />
        </figure>
      </div>
      {props.children}
    </PlateElement>
  );
}

function DeleteButton({ element }: { element: TElement }) {
  const editor = useEditorRef();
  return (
    <button type="button" aria-label="Delete" title="Delete"
      className="flex size-7 items-center justify-center rounded hover:bg-muted [&_svg]:size-4"
      onClick={() => {
        const path = editor.api.findPath(element);
        if (path) editor.tf.removeNodes({ at: path });
        editor.tf.focus();
      }}>
      <Trash2 />
    </button>
  );
}

const Unavailable = ({ children }: { children: ReactNode }) => (
  <div className="rounded-md bg-muted px-4 py-3 text-sm text-muted-foreground" data-media-unavailable="">{children}</div>
);

/** Every image of the note in order, for the preview's previous and next. */
function noteImages(editor: ReturnType<typeof useEditorRef>, current: TElement): { images: PreviewImage[]; start: number } {
  const images: PreviewImage[] = [];
  let start = 0;
  for (const [node] of editor.api.nodes<MediaNode>({ at: [], match: (n) => (n as TElement).type === KEYS.img })) {
    const url = safeMediaUrl(str(node.url), KEYS.img);
    if (!url) continue;
    if (node === current || (current.id && node.id === current.id)) start = images.length;
    images.push({ url, alt: captionText(node.caption) });
  }
  return { images, start };
}

export function ImageElement(props: PlateElementProps) {
  const editor = useEditorRef();
  const element = props.element as MediaNode;
  const url = safeMediaUrl(str(element.url), KEYS.img);
  const { src, failed } = useMediaSource(url);
  const [preview, setPreview] = useState<{ images: PreviewImage[]; start: number } | null>(null);
  const sized = widthStyle(element.width) !== undefined;

  let body: ReactNode;
  if (!url) body = <Unavailable>This image can't be shown.</Unavailable>;
  else if (!src) {
    body = (
      <div className="flex h-40 w-[min(28rem,100%)] max-w-full items-center justify-center gap-2 rounded-md bg-muted text-sm text-muted-foreground" data-media-loading="">
        <Spinner label="Loading image" />
        {failed && <span>Couldn't load the image. Trying again…</span>}
      </div>
    );
  } else {
    body = (
      <img src={src} alt={captionText(element.caption)} draggable={false} data-media-image=""
        className={cn('block cursor-zoom-in rounded-md', sized ? 'w-full' : 'max-w-full')}
        onClick={() => setPreview(noteImages(editor, element))} />
    );
  }
  return (
    <MediaFrame props={props} fill={false}>
      {body}
      {preview && <ImagePreview images={preview.images} start={preview.start} onClose={() => setPreview(null)} />}
    </MediaFrame>
  );
}

/** While an uploaded video or sound comes from the media cache, and while it keeps failing. */
function MediaLoading({ failed, what }: { failed: boolean; what: 'video' | 'audio' }) {
  return (
    <div className="flex h-16 w-full items-center justify-center gap-2 rounded-md bg-muted text-sm text-muted-foreground" data-media-loading="">
      <Spinner label={what === 'video' ? 'Loading video' : 'Loading audio'} />
      {failed && <span>{what === 'video' ? "Couldn't load the video." : "Couldn't load the audio."} Trying again…</span>}
    </div>
  );
}

export function VideoElement(props: PlateElementProps) {
  const url = safeMediaUrl(str((props.element as MediaNode).url), KEYS.video);
  const { src, failed } = useMediaSource(url);
  let body: ReactNode;
  if (!url) body = <Unavailable>This video can't be played.</Unavailable>;
  else if (!src) body = <MediaLoading failed={failed} what="video" />;
  else body = <video src={src} controls preload="metadata" playsInline className="block w-full rounded-md bg-black" data-media-video="" />;
  return <MediaFrame props={props} fill>{body}</MediaFrame>;
}

export function AudioElement(props: PlateElementProps) {
  const url = safeMediaUrl(str((props.element as MediaNode).url), KEYS.audio);
  const { src, failed } = useMediaSource(url);
  let body: ReactNode;
  if (!url) body = <Unavailable>This audio can't be played.</Unavailable>;
  else if (!src) body = <MediaLoading failed={failed} what="audio" />;
  else body = <audio src={src} controls preload="metadata" className="block w-full" data-media-audio="" />;
  return <MediaFrame props={props} fill toolbarAbove>{body}</MediaFrame>;
}

export function FileElement(props: PlateElementProps) {
  const element = props.element as MediaNode;
  const url = safeMediaUrl(str(element.url), KEYS.file);
  const name = safeFileName(str(element.name), '') || (url ? downloadName(url).replace(/^image$/, 'File') : 'File');
  const [saving, setSaving] = useState(false);
  const save = () => {
    if (!url || saving) return;
    setSaving(true);
    void downloadMedia(url, name, 'file').finally(() => setSaving(false));
  };
  return (
    <MediaFrame props={props} fill toolbarAbove>
      <div className="flex items-center gap-3 rounded-md border border-border px-3 py-2 text-sm" data-media-file="">
        <FileIcon className="size-5 shrink-0 text-muted-foreground" />
        {url ? (
          // A link, so it can be copied or opened; a click saves through the
          // media cache and the app's own save path, which also works offline
          // and in the desktop app, where a link to another origin cannot download.
          <a href={url} download={name} target="_blank" rel="noopener noreferrer" title={`Download ${name}`}
            aria-busy={saving || undefined}
            className="min-w-0 flex-1 truncate font-medium hover:underline aria-busy:opacity-70"
            onClick={(e) => {
              e.preventDefault();
              save();
            }}>{name}</a>
        ) : <span className="min-w-0 flex-1 truncate">{name}</span>}
        {url && (saving
          ? <Spinner label="Downloading" />
          : <Download aria-hidden="true" className="size-4 shrink-0 text-muted-foreground" />)}
      </div>
    </MediaFrame>
  );
}

export function EmbedElement(props: PlateElementProps) {
  const element = props.element as MediaNode;
  const raw = str(element.url);
  const frame = embedFrameUrl(raw);
  const link = safeMediaUrl(raw, KEYS.mediaEmbed);
  return (
    <MediaFrame props={props} fill>
      {frame ? (
        <iframe src={frame} title={captionText(element.caption) || 'Embedded content'} sandbox={EMBED_SANDBOX}
          allow="fullscreen; picture-in-picture; encrypted-media" referrerPolicy="strict-origin-when-cross-origin" loading="lazy"
          className="block aspect-video w-full rounded-md border-0 bg-muted" data-media-embed="" />
      ) : (
        <Unavailable>
          Only secure (https) pages of other sites can be embedded.
          {link && /^https?:/.test(link) && (
            <> <a href={link} target="_blank" rel="noopener noreferrer" className="break-all text-primary underline">{link}</a></>
          )}
        </Unavailable>
      )}
    </MediaFrame>
  );
}
