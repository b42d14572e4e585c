// A stored rich-text document made fit for the published page's reader. Any
// collaborator can store any tree (and the binding stores empty text as
// nothing: a void element arrives without children), so the reader gets a
// tree of known elements only, each with the children its kind needs and the
// attributes its renderer reads, checked by type. Unknown elements and
// attributes are left out; nothing from the document reaches the page as an
// event handler, a script address or free CSS.
import type { Element, Leaf } from '../sync/content';

type Node = Element | Leaf;
type Attrs = Record<string, unknown>;
type Check = (value: unknown) => unknown;

/** Nesting deeper than this is left out (tables in columns in tables...). */
const MAX_DEPTH = 24;

const isObject = (v: unknown): v is Attrs => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (value = ''): Leaf => ({ text: value });

// --- attribute checks: each returns the value to keep, or undefined --------------

const string = (max: number): Check => (v) => (typeof v === 'string' ? v.slice(0, max) : undefined);
const oneOf = (...allowed: string[]): Check => (v) => (typeof v === 'string' && allowed.includes(v) ? v : undefined);
const bool: Check = (v) => (typeof v === 'boolean' ? v : undefined);
const number = (min: number, max: number): Check => (v) =>
  (typeof v === 'number' && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : undefined);
const integer = (min: number, max: number): Check => (v) => {
  const n = number(min, max)(v);
  return n === undefined ? undefined : Math.trunc(n as number);
};
const matching = (pattern: RegExp, max = 200): Check => (v) =>
  (typeof v === 'string' && v.length <= max && pattern.test(v) ? v : undefined);

/** A CSS value that can only be a colour, a size or a font list: no url(), no escapes, no second declaration. */
const cssValue = matching(/^(?![\s\S]*(?:url|image|expression|attr|var)\s*\()[-#%.,()\w\s'"]*$/, 120);
const size = (v: unknown) => number(0, 4000)(v) ?? matching(/^\d{1,4}(\.\d+)?(px|%)?$/)(v);

/** Addresses a reader may follow: the web and mail, never "javascript:" or "data:". */
function linkUrl(v: unknown): string | undefined {
  if (typeof v !== 'string') return undefined;
  try {
    return ['http:', 'https:', 'mailto:', 'tel:'].includes(new URL(v).protocol) ? v : undefined;
  } catch {
    return undefined;
  }
}

/** Media load from the web; an image may also be inline data of a raster type. */
const mediaUrl = (type: string): Check => (v) => {
  if (typeof v !== 'string') return undefined;
  if (type === 'img' && /^data:image\/(png|jpe?g|gif|webp|avif);/i.test(v)) return v;
  try {
    return ['http:', 'https:'].includes(new URL(v).protocol) ? v : undefined;
  } catch {
    return undefined;
  }
};

const leaves: Check = (v) => (Array.isArray(v) ? v.filter(isObject).map((l) => text(typeof l.text === 'string' ? l.text : '')) : undefined);
const border: Check = (v) => (isObject(v) ? picked(v, { size: number(0, 100), color: cssValue, style: oneOf('solid', 'dashed', 'dotted', 'double', 'none') }) : undefined);
const borders: Check = (v) => (isObject(v) ? picked(v, { top: border, bottom: border, left: border, right: border }) : undefined);
const drawingData: Check = (v) => (isObject(v) ? picked(v, {
  code: string(100_000),
  drawingType: oneOf('PlantUml', 'Graphviz', 'Flowchart', 'Mermaid'),
  drawingMode: oneOf('Both', 'Code', 'Image'),
}) : undefined);

function picked(source: Attrs, checks: Record<string, Check>): Attrs {
  const out: Attrs = {};
  for (const [key, check] of Object.entries(checks)) {
    if (!Object.hasOwn(source, key)) continue;
    const value = check(source[key]);
    if (value !== undefined) out[key] = value;
  }
  return out;
}

// --- marks -------------------------------------------------------------------------

const FLAG_MARKS = ['bold', 'italic', 'underline', 'strikethrough', 'code', 'subscript', 'superscript', 'highlight', 'kbd', 'ai'];
const STYLE_MARKS: Record<string, Check> = {
  color: cssValue,
  backgroundColor: cssValue,
  fontSize: matching(/^\d{1,3}(\.\d+)?(px|pt|em|rem|%)?$/),
  fontFamily: matching(/^[-\w\s,'"]+$/, 120),
};

function leaf(node: Attrs, marks = true): Leaf {
  const out = text(typeof node.text === 'string' ? node.text : '');
  if (!marks) return out;
  for (const mark of FLAG_MARKS) if (node[mark] === true) out[mark] = true;
  return { ...out, ...picked(node, STYLE_MARKS) };
}

// --- element kinds -----------------------------------------------------------------

/**
 * What an element holds: text only, inline content, blocks, nothing (void), or
 * children of fixed types (other children are left out, or with `adopt` become
 * the first type holding their text; without any the element is dropped or
 * holds `empty`).
 */
type Holds = 'text' | 'inline' | 'blocks' | 'inline-or-blocks' | 'void'
  | { only: string; adopt?: boolean; empty: 'drop' | Element };

type Kind = { inline?: boolean; holds: Holds; attrs: Record<string, Check> };

const BLOCK_ATTRS: Record<string, Check> = {
  id: string(64),
  indent: integer(1, 20),
  listStyleType: oneOf('disc', 'decimal', 'todo'),
  checked: bool,
  listStart: integer(-1e9, 1e9),
  listRestart: integer(-1e9, 1e9),
  listRestartPolite: integer(-1e9, 1e9),
};

const MEDIA_ATTRS = (type: string): Record<string, Check> => ({
  ...BLOCK_ATTRS,
  url: mediaUrl(type),
  align: oneOf('left', 'center', 'right'),
  width: size,
  caption: leaves,
  name: string(500),
  isUpload: bool,
  placeholderId: string(64),
  initialWidth: number(0, 100_000),
  initialHeight: number(0, 100_000),
});

const KINDS: Record<string, Kind> = {
  p: { holds: 'inline', attrs: BLOCK_ATTRS },
  ...Object.fromEntries(['h1', 'h2', 'h3', 'h4', 'h5', 'h6'].map((h) => [h, { holds: 'inline', attrs: BLOCK_ATTRS }])),
  blockquote: { holds: 'inline-or-blocks', attrs: BLOCK_ATTRS },
  toggle: { holds: 'inline', attrs: BLOCK_ATTRS },
  aiChat: { holds: 'inline-or-blocks', attrs: BLOCK_ATTRS },
  footnoteDefinition: { holds: 'inline-or-blocks', attrs: { ...BLOCK_ATTRS, identifier: string(64) } },
  hr: { holds: 'void', attrs: { id: BLOCK_ATTRS.id } },
  code_block: { holds: { only: 'code_line', adopt: true, empty: { type: 'code_line', children: [text()] } }, attrs: { ...BLOCK_ATTRS, lang: matching(/^[-\w+#.]*$/, 40) } },
  code_line: { holds: 'text', attrs: {} },
  code_drawing: { holds: 'void', attrs: { id: BLOCK_ATTRS.id, data: drawingData } },
  table: { holds: { only: 'tr', empty: 'drop' }, attrs: { id: BLOCK_ATTRS.id, colSizes: (v) => (Array.isArray(v) ? v.slice(0, 200).map((w) => number(0, 4000)(w) ?? 0) : undefined), marginLeft: number(0, 2000) } },
  tr: { holds: { only: 'td|th', empty: 'drop' }, attrs: { size: number(0, 4000) } },
  td: { holds: 'blocks', attrs: { id: BLOCK_ATTRS.id, colSpan: integer(1, 100), rowSpan: integer(1, 100), background: cssValue, borders } },
  th: { holds: 'blocks', attrs: { id: BLOCK_ATTRS.id, colSpan: integer(1, 100), rowSpan: integer(1, 100), background: cssValue, borders } },
  column_group: { holds: { only: 'column', empty: 'drop' }, attrs: { id: BLOCK_ATTRS.id } },
  column: { holds: 'blocks', attrs: { id: BLOCK_ATTRS.id, width: matching(/^\d{1,3}(\.\d+)?%$/) } },
  equation: { holds: 'void', attrs: { id: BLOCK_ATTRS.id, texExpression: string(20_000) } },
  ...Object.fromEntries(['img', 'video', 'audio', 'file', 'media_embed'].map((m) => [m, { holds: 'void', attrs: MEDIA_ATTRS(m) }])),
  placeholder: { holds: 'void', attrs: { id: BLOCK_ATTRS.id, mediaType: oneOf('img', 'video', 'audio', 'file') } },

  a: { inline: true, holds: 'text', attrs: { url: linkUrl, target: oneOf('_blank', '_self') } },
  mention: { inline: true, holds: 'void', attrs: { key: string(320), value: string(200) } },
  note_link: { inline: true, holds: 'void', attrs: { noteId: string(64), title: string(500), noteType: string(16) } },
  inline_equation: { inline: true, holds: 'void', attrs: { texExpression: string(20_000) } },
  date: { inline: true, holds: 'void', attrs: { date: matching(/^\d{4}-\d{2}-\d{2}$/), rawDate: string(200) } },
  footnoteReference: { inline: true, holds: 'void', attrs: { identifier: string(64) } },
};

/** Element types that only stand inside their parent. */
const NESTED_ONLY = new Set(['code_line', 'tr', 'td', 'th', 'column']);

const kindOf = (node: Attrs): Kind | undefined =>
  (typeof node.type === 'string' && Object.hasOwn(KINDS, node.type) ? KINDS[node.type] : undefined);
// As the editor tells them apart: children make an element, text a leaf. A
// typed node without either is an element that lost its children.
const isElementNode = (node: unknown): node is Attrs =>
  isObject(node) && (Array.isArray(node.children) || (typeof node.type === 'string' && typeof node.text !== 'string'));
const isLeafNode = (node: unknown): node is Attrs => isObject(node) && !isElementNode(node) && 'text' in node;
const isBlock = (node: unknown) => {
  const kind = isElementNode(node) ? kindOf(node) : undefined;
  return !!kind && !kind.inline;
};

function element(node: Attrs, kind: Kind, children: Node[]): Element {
  return { type: node.type as string, ...picked(node, kind.attrs), children };
}

/** The text of anything, for elements that hold text only. */
function plainLeaves(children: unknown, depth: number): Leaf[] {
  const out: Leaf[] = [];
  const walk = (nodes: unknown, d: number) => {
    if (!Array.isArray(nodes) || d > MAX_DEPTH) return;
    for (const n of nodes) {
      if (isLeafNode(n)) out.push(leaf(n));
      else if (isElementNode(n)) walk(n.children, d + 1);
    }
  };
  walk(children, depth);
  return out.length ? out : [text()];
}

/**
 * Inline content as the editor keeps it: text leaves and inline elements, a
 * leaf first and last and between two inline elements.
 */
function inlineContent(children: unknown, depth: number): Node[] {
  const out: Node[] = [];
  const nodes = Array.isArray(children) ? children : [];
  for (const n of nodes) {
    if (isLeafNode(n)) {
      out.push(leaf(n));
      continue;
    }
    if (!isElementNode(n)) continue;
    const kind = kindOf(n);
    if (!kind?.inline || depth > MAX_DEPTH) continue;
    if (!('text' in (out.at(-1) ?? {}))) out.push(text());
    out.push(element(n, kind, kind.holds === 'void' ? [text()] : plainLeaves(n.children, depth + 1)));
  }
  if (!('text' in (out.at(-1) ?? {}))) out.push(text());
  return out;
}

/** Blocks: known blocks in their own right; runs of inline content become paragraphs. */
function blockContent(children: unknown, depth: number): Element[] {
  const out: Element[] = [];
  let run: unknown[] = [];
  const flush = () => {
    if (run.length && run.some((n) => isElementNode(n) || (isLeafNode(n) && typeof n.text === 'string' && n.text !== ''))) {
      out.push({ type: 'p', children: inlineContent(run, depth + 1) });
    }
    run = [];
  };
  for (const n of Array.isArray(children) ? children : []) {
    if (isLeafNode(n) || (isElementNode(n) && kindOf(n)?.inline)) {
      run.push(n);
      continue;
    }
    flush();
    if (!isElementNode(n) || NESTED_ONLY.has(n.type as string)) continue;
    const block = readBlock(n, depth + 1);
    if (block) out.push(block);
  }
  flush();
  return out;
}

function readBlock(node: Attrs, depth: number): Element | null {
  const kind = kindOf(node);
  if (!kind || kind.inline || depth > MAX_DEPTH) return null;
  const holds = kind.holds;
  if (holds === 'void') return element(node, kind, [text()]);
  if (holds === 'text') return element(node, kind, plainLeaves(node.children, depth));
  if (holds === 'inline') return element(node, kind, inlineContent(node.children, depth));
  if (holds === 'blocks' || (holds === 'inline-or-blocks' && Array.isArray(node.children) && node.children.some(isBlock))) {
    const blocks = blockContent(node.children, depth);
    return element(node, kind, blocks.length ? blocks : [{ type: 'p', children: [text()] }]);
  }
  if (holds === 'inline-or-blocks') return element(node, kind, inlineContent(node.children, depth));
  const allowed = holds.only.split('|');
  const parts: Element[] = [];
  for (const c of Array.isArray(node.children) ? node.children : []) {
    const part = isElementNode(c) && allowed.includes(c.type as string) ? readBlock(c, depth + 1)
      : holds.adopt && (isElementNode(c) || isLeafNode(c)) ? { type: allowed[0], children: plainLeaves([c], depth + 1) }
        : null;
    if (part) parts.push(part);
  }
  if (parts.length) return element(node, kind, parts);
  return holds.empty === 'drop' ? null : element(node, kind, [holds.empty]);
}

/** The published reader's document: every block it knows, well formed; the rest left out. */
export function readableValue(value: unknown): Element[] {
  return blockContent(value, 0);
}
