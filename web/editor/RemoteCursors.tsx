// Collaborators' selections, drawn over the editor: a tinted rectangle per
// line of their selection and a caret bar labelled with their name.
import { CursorEditor, relativeRangeToSlateRange, type CursorState } from '@slate-yjs/core';
import { RangeApi, type TRange } from 'platejs';
import { useEditorRef, useEditorVersion } from 'platejs/react';
import { useEffect, useReducer, useRef, useState, type RefObject } from 'react';

/** What each collaborator announces about themselves next to their selection. */
export interface CursorData extends Record<string, unknown> {
  name: string;
  color: string;
  photoURL?: string | null;
  email?: string | null;
}

interface Drawn {
  clientId: number;
  name: string;
  color: string;
  rects: Array<{ left: number; top: number; width: number; height: number }>;
  caret: { left: number; top: number; height: number } | null;
}

/** The least time between two measurements of everyone's place. */
const MEASURE_GAP_MS = 100;

type RectLike = { left: number; top: number; width: number; height: number };

function measure(editor: CursorEditor<CursorData>, state: CursorState<CursorData>, origin: RectLike, toDom: (r: TRange) => Range | null): Drawn | null {
  if (!state.relativeSelection || !state.data) return null;
  let range: TRange | null;
  try {
    range = relativeRangeToSlateRange(editor.sharedRoot, editor, state.relativeSelection);
  } catch {
    return null;
  }
  if (!range) return null;
  const dom = toDom(range);
  if (!dom) return null;
  const shift = (r: RectLike) => ({ left: r.left - origin.left, top: r.top - origin.top, width: r.width, height: r.height });
  const rects = RangeApi.isCollapsed(range) ? [] : [...dom.getClientRects()].filter((r) => r.width > 0).map(shift);
  const focus = toDom({ anchor: range.focus, focus: range.focus });
  const caretRect = focus?.getClientRects()[0] ?? focus?.getBoundingClientRect();
  const caret = caretRect ? { left: caretRect.left - origin.left, top: caretRect.top - origin.top, height: caretRect.height || 20 } : null;
  return { clientId: state.clientId, name: String(state.data.name ?? ''), color: String(state.data.color ?? '#888'), rects, caret };
}

export function RemoteCursors({ containerRef }: { containerRef: RefObject<HTMLElement | null> }) {
  const editor = useEditorRef();
  const version = useEditorVersion();
  const [tick, bump] = useReducer((n: number) => n + 1, 0);
  const [drawn, setDrawn] = useState<Drawn[]>([]);

  useEffect(() => {
    if (!CursorEditor.isCursorEditor(editor)) return undefined;
    const onChange = () => bump();
    CursorEditor.on(editor, 'change', onChange);
    window.addEventListener('resize', onChange);
    return () => {
      CursorEditor.off(editor, 'change', onChange);
      window.removeEventListener('resize', onChange);
    };
  }, [editor]);

  // Measured once the frame that shows the change has been painted, and only
  // redrawn when a position moved: the frame of a keystroke pays neither a
  // forced layout nor the mapping of each collaborator's place in the shared
  // text (a walk over the note's blocks). One measurement is pending at a
  // time; changes arriving faster than frames join it rather than putting it
  // off again. While several people type, measurements are at least
  // MEASURE_GAP_MS apart: each costs a layout, and a caret that follows ten
  // times a second still reads as live.
  const pending = useRef<{ frame: number; timer: ReturnType<typeof setTimeout> | null } | null>(null);
  const measuredAt = useRef(-Infinity);
  const lastDrawn = useRef(new Map<number, Drawn>());
  const measureAll = useRef<() => void>(() => undefined);
  measureAll.current = () => {
    pending.current = null;
    measuredAt.current = performance.now();
    const container = containerRef.current;
    if (!container || !CursorEditor.isCursorEditor(editor)) return;
    const cursorEditor = editor as unknown as CursorEditor<CursorData>;
    const states = Object.values(CursorEditor.cursorStates(cursorEditor));
    if (states.length === 0) {
      lastDrawn.current.clear();
      setDrawn((d) => (d.length === 0 ? d : []));
      return;
    }
    const box = container.getBoundingClientRect();
    const origin = { left: box.left - container.scrollLeft, top: box.top - container.scrollTop, width: 0, height: 0 };
    const toDom = (r: TRange) => {
      try {
        return editor.api.toDOMRange(r) ?? null;
      } catch {
        return null;
      }
    };
    // A collaborator's caret usually names text that reaches us a moment
    // later (edits are batched, presence is not): until it resolves, their
    // last drawn place stands in.
    const next = states.map((state) => measure(cursorEditor, state, origin, toDom)
      ?? (state.data ? lastDrawn.current.get(state.clientId) ?? null : null)).filter((d): d is Drawn => d !== null);
    lastDrawn.current = new Map(next.map((d) => [d.clientId, d]));
    setDrawn((d) => (JSON.stringify(d) === JSON.stringify(next) ? d : next));
  };
  useEffect(() => {
    if (pending.current !== null) return;
    const job: { frame: number; timer: ReturnType<typeof setTimeout> | null } = { frame: 0, timer: null };
    // The task after a frame's callbacks runs once that frame is painted.
    job.frame = requestAnimationFrame(() => {
      const wait = Math.max(0, measuredAt.current + MEASURE_GAP_MS - performance.now());
      job.timer = setTimeout(() => measureAll.current(), wait);
    });
    pending.current = job;
  }, [editor, version, tick]);
  useEffect(() => () => {
    const job = pending.current;
    if (!job) return;
    cancelAnimationFrame(job.frame);
    if (job.timer !== null) clearTimeout(job.timer);
  }, []);

  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 z-10">
      {drawn.map((c) => (
        <div key={c.clientId} data-remote-cursor={c.name}>
          {c.rects.map((r, i) => (
            <div key={i} className="absolute" style={{ ...r, backgroundColor: c.color, opacity: 0.5 }} />
          ))}
          {c.caret && (
            <div className="group/caret pointer-events-auto absolute w-0.5" style={{ left: c.caret.left, top: c.caret.top, height: c.caret.height, backgroundColor: c.color }}>
              <div className="absolute -top-5 left-0 whitespace-nowrap rounded px-1.5 py-0.5 text-xs font-medium text-white opacity-80 group-hover/caret:opacity-100"
                style={{ backgroundColor: c.color }}>
                {c.name}
              </div>
            </div>
          )}
        </div>
      ))}
    </div>
  );
}
