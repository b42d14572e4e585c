// The page's theme as a diagram engine needs it: concrete colours (the tokens
// may be colour functions no engine parses) and the note's font.
import type { DrawingTheme } from './render';

const TOKENS: Record<keyof DrawingTheme['colors'], string> = {
  background: '--background',
  foreground: '--foreground',
  muted: '--muted',
  mutedForeground: '--muted-foreground',
  border: '--border',
  surface: '--mq-surface',
  code: '--card',
  accent: '--mq-accent',
};

let canvas: CanvasRenderingContext2D | null | undefined;

/** `css` as #rrggbb, through the browser's own colour parser; undefined where it cannot tell. */
function toHex(css: string): string | undefined {
  if (canvas === undefined) {
    try {
      canvas = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
    } catch {
      canvas = null;
    }
  }
  if (!canvas || !css) return undefined;
  canvas.clearRect(0, 0, 1, 1);
  canvas.fillStyle = '#000';
  canvas.fillStyle = css;
  canvas.fillRect(0, 0, 1, 1);
  const [r, g, b, a] = canvas.getImageData(0, 0, 1, 1).data;
  if (a === 0) return undefined;
  return `#${[r, g, b].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
}

export function readDrawingTheme(root: HTMLElement = document.documentElement): DrawingTheme {
  const probe = document.createElement('span');
  probe.style.display = 'none';
  root.appendChild(probe);
  const colors: DrawingTheme['colors'] = {};
  try {
    for (const [name, token] of Object.entries(TOKENS) as [keyof DrawingTheme['colors'], string][]) {
      probe.style.color = '';
      probe.style.color = `var(${token})`;
      const hex = toHex(getComputedStyle(probe).color);
      if (hex) colors[name] = hex;
    }
  } finally {
    probe.remove();
  }
  const font = getComputedStyle(document.querySelector('[data-slate-editor]') ?? root).fontFamily;
  const dark = root.getAttribute('data-theme') ? root.getAttribute('data-theme') !== 'light' : root.classList.contains('dark');
  return { dark, font, colors };
}
