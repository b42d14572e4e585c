// The full-screen preview of a note's images over a dimmed page: previous and
// next with the position, zoom from 50 % to 200 % (the percentage can be typed),
// download and close. Escape closes; the wheel pans a zoomed image.
import { ChevronLeft, ChevronRight, Download, Minus, Plus, X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { cn } from '../../../ui/cn';
import { Spinner } from '../../../ui/spinner';
import { clampZoom, downloadName, parseZoom, stepZoom, ZOOM_MAX, ZOOM_MIN } from './mediaRules';
import { downloadMedia } from './mediaDownload';
import { useMediaSource } from './useMediaSource';

export interface PreviewImage {
  url: string;
  alt: string;
}

/**
 * Saves the image under its address's last path segment ("image" when there
 * is none), through the app's own save path (the system dialog on the desktop).
 */
export const downloadImage = (url: string): Promise<void> => downloadMedia(url, downloadName(url), 'image');

function ToolButton({ label, onClick, disabled, children }: {
  label: string; onClick: () => void; disabled?: boolean; children: ReactNode;
}) {
  return (
    <button type="button" aria-label={label} title={label} disabled={disabled} onClick={onClick}
      className="flex size-9 items-center justify-center rounded-md text-white/90 hover:bg-white/15 disabled:opacity-40 [&_svg]:size-5">
      {children}
    </button>
  );
}

function trapTab(e: KeyboardEvent, dialog: HTMLElement | null): void {
  if (!dialog) return;
  const stops = [...dialog.querySelectorAll<HTMLElement>('button:not([disabled]), input:not([disabled])')];
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const edge = e.shiftKey ? at <= 0 : at === stops.length - 1;
  if (at >= 0 && !edge) return;
  e.preventDefault();
  stops.at(e.shiftKey ? -1 : 0)?.focus();
}

export function ImagePreview({ images, start, onClose }: { images: readonly PreviewImage[]; start: number; onClose: () => void }) {
  const [index, setIndex] = useState(() => Math.min(Math.max(start, 0), Math.max(images.length - 1, 0)));
  const [zoom, setZoom] = useState(100);
  const [offset, setOffset] = useState({ x: 0, y: 0 });
  const [typing, setTyping] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const image = images[index];
  const { src, failed } = useMediaSource(image?.url);
  const count = images.length;

  const go = (delta: number) => {
    if (count < 2) return;
    setIndex((i) => (i + delta + count) % count);
    setZoom(100);
    setOffset({ x: 0, y: 0 });
  };
  const zoomTo = (percent: number) => {
    const next = clampZoom(percent);
    setZoom(next);
    if (next <= 100) setOffset({ x: 0, y: 0 });
  };

  useEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    root.current?.focus();
    return () => previous?.focus?.({ preventScroll: true });
  }, []);

  // Keys go to the preview, never to the note under it; Tab cycles through
  // its own controls instead of walking into the page behind the dimming.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Tab') {
        trapTab(e, root.current);
      } else if (e.key === 'Escape') {
        e.preventDefault();
        e.stopPropagation();
        if (typing !== null) setTyping(null);
        else onClose();
      } else if (typing === null && e.key === 'ArrowLeft') {
        e.preventDefault();
        go(-1);
      } else if (typing === null && e.key === 'ArrowRight') {
        e.preventDefault();
        go(1);
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  });

  // The wheel pans a zoomed image (a passive listener could not keep the page still).
  useEffect(() => {
    const el = stage.current;
    if (!el) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      if (zoom <= 100) return;
      const img = el.querySelector('img');
      const box = el.getBoundingClientRect();
      const scale = zoom / 100;
      const limitX = Math.max(0, ((img?.offsetWidth ?? 0) * scale - box.width) / 2);
      const limitY = Math.max(0, ((img?.offsetHeight ?? 0) * scale - box.height) / 2);
      const dx = e.shiftKey && !e.deltaX ? e.deltaY : e.deltaX;
      const dy = e.shiftKey && !e.deltaX ? 0 : e.deltaY;
      setOffset((o) => ({
        x: Math.min(limitX, Math.max(-limitX, o.x - dx)),
        y: Math.min(limitY, Math.max(-limitY, o.y - dy)),
      }));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [zoom]);

  const commitTyped = () => {
    const parsed = typing === null ? null : parseZoom(typing);
    if (parsed !== null) zoomTo(parsed);
    setTyping(null);
  };

  return createPortal(
    <div ref={root} role="dialog" aria-modal="true" aria-label="Image preview" tabIndex={-1} data-image-preview=""
      className="fixed inset-0 z-50 flex flex-col bg-black/80 text-white outline-none">
      <div className="flex items-center justify-between gap-2 p-3">
        <span className="px-2 text-sm tabular-nums text-white/80" data-preview-position="">{count ? `${index + 1} / ${count}` : ''}</span>
        <ToolButton label="Close" onClick={onClose}><X /></ToolButton>
      </div>
      <div ref={stage} className="relative flex min-h-0 flex-1 items-center justify-center overflow-hidden"
        onClick={(e) => { if (e.target === e.currentTarget) onClose(); }}>
        {count > 1 && (
          <div className="absolute left-3 top-1/2 z-10 -translate-y-1/2">
            <ToolButton label="Previous image" onClick={() => go(-1)}><ChevronLeft /></ToolButton>
          </div>
        )}
        {src ? (
          <img src={src} alt={image?.alt ?? ''} draggable={false} data-preview-image=""
            className="max-h-full max-w-full select-none object-contain transition-transform duration-100"
            style={{ transform: `translate(${offset.x}px, ${offset.y}px) scale(${zoom / 100})` }} />
        ) : (
          <div className="flex items-center gap-2 text-sm text-white/80">
            <Spinner label="Loading image" />
            {failed ? "Couldn't load the image. Trying again…" : null}
          </div>
        )}
        {count > 1 && (
          <div className="absolute right-3 top-1/2 z-10 -translate-y-1/2">
            <ToolButton label="Next image" onClick={() => go(1)}><ChevronRight /></ToolButton>
          </div>
        )}
      </div>
      <div className="flex items-center justify-center gap-1 p-3">
        <ToolButton label="Zoom out" disabled={zoom <= ZOOM_MIN} onClick={() => zoomTo(stepZoom(zoom, -1))}><Minus /></ToolButton>
        {typing === null ? (
          <button type="button" aria-label="Zoom level" title="Type a zoom level" onClick={() => setTyping(String(zoom))}
            className="min-w-16 rounded-md px-2 py-1 text-sm tabular-nums hover:bg-white/15" data-zoom-level="">
            {zoom}%
          </button>
        ) : (
          <input autoFocus aria-label="Zoom percentage" value={typing} inputMode="numeric"
            className="w-16 rounded-md bg-white/15 px-2 py-1 text-center text-sm tabular-nums text-white outline-none"
            onChange={(e) => setTyping(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                commitTyped();
              }
            }}
            onBlur={commitTyped} />
        )}
        <ToolButton label="Zoom in" disabled={zoom >= ZOOM_MAX} onClick={() => zoomTo(stepZoom(zoom, 1))}><Plus /></ToolButton>
        <span className={cn('mx-2 h-5 w-px bg-white/25')} />
        <ToolButton label="Download" disabled={!image} onClick={() => image && void downloadImage(image.url)}><Download /></ToolButton>
      </div>
    </div>,
    document.body,
  );
}
