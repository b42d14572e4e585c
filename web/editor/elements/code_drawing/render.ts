// Draws a diagram from its source text. Every engine is loaded the first time a
// note needs it, so notes without diagrams never fetch them.
import { deflateSync } from 'fflate';

export const DRAWING_TYPES = ['PlantUml', 'Graphviz', 'Flowchart', 'Mermaid'] as const;
export type DrawingType = (typeof DRAWING_TYPES)[number];
export const DRAWING_MODES = ['Both', 'Code', 'Image'] as const;
export type DrawingMode = (typeof DRAWING_MODES)[number];

export const isDrawingType = (v: unknown): v is DrawingType => DRAWING_TYPES.includes(v as DrawingType);
export const isDrawingMode = (v: unknown): v is DrawingMode => DRAWING_MODES.includes(v as DrawingMode);

/** Colours and font a drawing takes from the page's theme. */
export interface DrawingTheme {
  dark: boolean;
  font: string;
  colors: Partial<Record<'background' | 'foreground' | 'muted' | 'mutedForeground' | 'border' | 'surface' | 'code' | 'accent', string>>;
}

export const PLANTUML_OFF = 'PlantUML drawings are off: this build names no PlantUML service (SITE_PUBLIC_PLANTUML_URL).';

/** The PlantUML service's base address; '' when the build names none or an unusable one. */
export function plantUmlBase(raw: string | undefined = import.meta.env?.SITE_PUBLIC_PLANTUML_URL): string {
  const value = (raw ?? '').trim();
  if (!value) return '';
  try {
    const url = new URL(value);
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return '';
    return url.href.replace(/\/+$/, '');
  } catch {
    return '';
  }
}

const PLANTUML_ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_';

/** PlantUML's text encoding: the UTF-8 source, raw-deflated, in its own 64-letter alphabet. */
export function encodePlantUml(source: string): string {
  const bytes = deflateSync(new TextEncoder().encode(source), { level: 9 });
  let out = '';
  for (let i = 0; i < bytes.length; i += 3) {
    const b1 = bytes[i], b2 = bytes[i + 1] ?? 0, b3 = bytes[i + 2] ?? 0;
    out += PLANTUML_ALPHABET[b1 >> 2] + PLANTUML_ALPHABET[((b1 & 0x3) << 4) | (b2 >> 4)]
      + PLANTUML_ALPHABET[((b2 & 0xf) << 2) | (b3 >> 6)] + PLANTUML_ALPHABET[b3 & 0x3f];
  }
  return out;
}

/**
 * `svg` with a width and height in pixels where it gives only a percentage or
 * nothing (its view box then sets them), so the image has a natural size.
 */
export function withNaturalSize(svg: string): string {
  const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const root = doc.documentElement;
  if (root.nodeName !== 'svg' || doc.querySelector('parsererror')) return svg;
  const box = (root.getAttribute('viewBox') ?? '').trim().split(/[\s,]+/).map(Number);
  const absolute = (v: string | null) => !!v && /^\s*[\d.]+\s*(px)?\s*$/.test(v);
  if (box.length !== 4 || box.some((n) => !Number.isFinite(n)) || box[2] <= 0 || box[3] <= 0) return svg;
  if (absolute(root.getAttribute('width')) && absolute(root.getAttribute('height'))) return svg;
  root.setAttribute('width', String(Math.ceil(box[2])));
  root.setAttribute('height', String(Math.ceil(box[3])));
  return new XMLSerializer().serializeToString(root);
}

export function svgToDataUrl(svg: string): string {
  const bytes = new TextEncoder().encode(withNaturalSize(svg));
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return `data:image/svg+xml;base64,${btoa(binary)}`;
}

async function renderPlantUml(source: string): Promise<string> {
  const base = plantUmlBase();
  if (!base) throw new Error(PLANTUML_OFF);
  const response = await fetch(`${base}/plantuml/svg/${encodePlantUml(source)}`);
  if (!response.ok) throw new Error('Failed to fetch PlantUml SVG');
  return response.text();
}

type Viz = Awaited<ReturnType<typeof import('@viz-js/viz').instance>>;
let vizLoad: Promise<Viz> | null = null;

/** The first family of a CSS font list, unquoted. */
const firstFamily = (font: string) => font.split(',')[0]?.trim().replace(/^["']|["']$/g, '') ?? '';

async function renderGraphviz(source: string, theme: DrawingTheme): Promise<string> {
  vizLoad ??= import('@viz-js/viz').then((m) => m.instance());
  const viz = await vizLoad.catch((error: unknown) => {
    vizLoad = null;
    throw error;
  });
  // Defaults only: attributes the source sets win. Without them a dark page gets black ink.
  const ink = theme.colors.foreground;
  const font = firstFamily(theme.font);
  const look = { ...(ink ? { color: ink, fontcolor: ink } : {}), ...(font ? { fontname: font } : {}) };
  return viz.renderString(source, {
    format: 'svg',
    engine: 'dot',
    graphAttributes: { bgcolor: 'transparent', ...(ink ? { fontcolor: ink } : {}), ...(font ? { fontname: font } : {}) },
    nodeAttributes: look,
    edgeAttributes: look,
  });
}

async function renderFlowchart(source: string, theme: DrawingTheme): Promise<string> {
  const flowchart = (await import('flowchart.js')).default;
  const chart = flowchart.parse(source);
  // The chart measures its text, so it is drawn in the page, out of sight.
  const host = document.createElement('div');
  host.style.cssText = 'position:absolute;left:-10000px;top:0;visibility:hidden';
  document.body.appendChild(host);
  try {
    const ink = theme.colors.foreground;
    chart.drawSVG(host, {
      'font-family': theme.font || undefined,
      ...(ink ? { 'font-color': ink, 'line-color': ink, 'element-color': ink } : {}),
      ...(theme.colors.background ? { fill: theme.colors.background } : {}),
    });
    const svg = host.querySelector('svg');
    if (!svg) throw new Error('Flowchart drew nothing');
    return new XMLSerializer().serializeToString(svg);
  } finally {
    chart.clean();
    host.remove();
  }
}

type Mermaid = typeof import('mermaid').default;
let mermaidLoad: Promise<Mermaid> | null = null;
let mermaidThemeKey = '';
let mermaidIds = 0;

/** Mermaid set up once, and again only when the theme changes. */
async function mermaidFor(theme: DrawingTheme): Promise<Mermaid> {
  mermaidLoad ??= import('mermaid').then((m) => m.default);
  const mermaid = await mermaidLoad.catch((error: unknown) => {
    mermaidLoad = null;
    throw error;
  });
  const key = JSON.stringify(theme);
  if (key !== mermaidThemeKey) {
    const c = theme.colors;
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: 'strict',
      theme: 'base',
      darkMode: theme.dark,
      fontFamily: theme.font || undefined,
      // Labels as SVG text, not HTML: an image with HTML inside cannot be exported to PNG.
      htmlLabels: false,
      flowchart: { htmlLabels: false },
      themeVariables: {
        darkMode: theme.dark,
        fontFamily: theme.font || undefined,
        background: c.background,
        primaryColor: c.surface ?? c.muted,
        primaryTextColor: c.foreground,
        primaryBorderColor: c.border,
        secondaryColor: c.muted,
        secondaryTextColor: c.mutedForeground,
        tertiaryColor: c.code ?? c.muted,
        tertiaryTextColor: c.foreground,
        lineColor: c.mutedForeground ?? c.foreground,
        textColor: c.foreground,
        mainBkg: c.surface ?? c.muted,
        noteBkgColor: c.code ?? c.muted,
        noteTextColor: c.foreground,
        clusterBkg: c.muted,
        edgeLabelBackground: c.background,
        activationBkgColor: c.accent,
      },
    });
    mermaidThemeKey = key;
  }
  return mermaid;
}

/** Mermaid's SVG, or '' for source it cannot parse (not an error: the user is still typing). */
async function renderMermaid(source: string, theme: DrawingTheme): Promise<string> {
  const mermaid = await mermaidFor(theme);
  if (!(await mermaid.parse(source, { suppressErrors: true }))) return '';
  const { svg } = await mermaid.render(`code-drawing-${++mermaidIds}`, source);
  if (!svg) throw new Error('Mermaid rendering failed');
  return svg;
}

const ENGINES: Record<DrawingType, (source: string, theme: DrawingTheme) => Promise<string>> = {
  PlantUml: renderPlantUml,
  Graphviz: renderGraphviz,
  Flowchart: renderFlowchart,
  Mermaid: renderMermaid,
};

/**
 * The drawing of `source` as an image address, '' when there is nothing to
 * show. A failure is logged under the engine's name and thrown.
 */
export async function renderDrawing(type: DrawingType, source: string, theme: DrawingTheme): Promise<string> {
  if (!source.trim()) return '';
  try {
    const svg = await ENGINES[type](source, theme);
    return svg ? svgToDataUrl(svg) : '';
  } catch (error) {
    console.error(`${type} rendering error:`, error);
    throw error;
  }
}

let rendersInFlight = 0;

/**
 * `renderDrawing`, counting renders under way: when the last one ends, the
 * scratch containers Mermaid leaves in the page body are removed.
 */
export async function renderDrawingTidily(type: DrawingType, source: string, theme: DrawingTheme): Promise<string> {
  rendersInFlight += 1;
  try {
    return await renderDrawing(type, source, theme);
  } finally {
    rendersInFlight -= 1;
    if (rendersInFlight === 0) removeStrayContainers();
  }
}

export function removeStrayContainers(): void {
  if (typeof document === 'undefined') return;
  for (const node of document.body.querySelectorAll(':scope > [id^="dcode-drawing-"], :scope > [id^="code-drawing-"], :scope > [id^="icode-drawing-"]')) {
    node.remove();
  }
}
