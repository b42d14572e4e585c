// Footnote numbers and the texts that stand for footnotes in lists. Pure.

export const FOOTNOTE_EMPTY_TEXT = 'No footnotes';
export const NEW_FOOTNOTE_TEXT = ': New footnote...';
export const EMPTY_FOOTNOTE_TEXT = 'Empty footnote';
export const NO_PREVIEW_TEXT = 'No preview available.';

const NUMERIC = /^\d+$/;

/** The smallest positive integer that no numeric identifier uses ("07" uses 7). */
export function nextFreeNumber(identifiers: Iterable<string>): string {
  const used = new Set<number>();
  for (const id of identifiers) if (NUMERIC.test(id)) used.add(Number.parseInt(id, 10));
  let next = 1;
  while (used.has(next)) next += 1;
  return String(next);
}

const collapse = (text: string) => text.replace(/\s+/g, ' ').trim();

/** `text` with runs of white space collapsed, cut to `keep` characters plus "..." when longer than `max`. */
export function shorten(text: string, keep: number, max: number): string {
  const flat = collapse(text);
  const chars = [...flat];
  return chars.length > max ? `${chars.slice(0, keep).join('')}...` : flat;
}

/** How a footnote's text reads in the combobox. */
export const footnoteSummary = (text: string) => shorten(text, 45, 48) || EMPTY_FOOTNOTE_TEXT;

/** How one of several references to a footnote is named: the text around it, else its position from 1. */
export const referenceLabel = (blockText: string, index: number) => shorten(blockText, 53, 56) || `Reference ${index + 1}`;

export interface FootnoteKnown {
  identifier: string;
  /** The definition's text; undefined when there is no definition. */
  text: string | undefined;
}

export type FootnoteOption =
  | { kind: 'new'; identifier: string; label: string }
  | { kind: 'existing'; identifier: string; label: string };

const byIdentifier = (a: FootnoteKnown, b: FootnoteKnown) => {
  const [na, nb] = [NUMERIC.test(a.identifier), NUMERIC.test(b.identifier)];
  if (na && nb) return Number(a.identifier) - Number(b.identifier);
  if (na !== nb) return na ? -1 : 1;
  return a.identifier.localeCompare(b.identifier);
};

/**
 * What the footnote combobox offers for `query`: a new footnote under the next
 * free number (or under a typed number nobody uses yet), then the footnotes
 * there are. Digits narrow the footnotes by number, other text by their text.
 */
export function footnoteOptions(known: readonly FootnoteKnown[], query: string): FootnoteOption[] {
  const q = query.trim();
  const options: FootnoteOption[] = [];
  const usedNumbers = new Set(known.filter((k) => NUMERIC.test(k.identifier)).map((k) => Number(k.identifier)));
  const newOne = (identifier: string): FootnoteOption => ({ kind: 'new', identifier, label: `[^${identifier}]${NEW_FOOTNOTE_TEXT}` });
  if (!q) options.push(newOne(nextFreeNumber(known.map((k) => k.identifier))));
  else if (NUMERIC.test(q) && Number(q) > 0 && !usedNumbers.has(Number(q))) options.push(newOne(String(Number(q))));
  const needle = q.toLowerCase();
  const matches = (k: FootnoteKnown) => !q || (NUMERIC.test(q) ? k.identifier.startsWith(q) : (k.text ?? '').toLowerCase().includes(needle));
  for (const k of [...known].sort(byIdentifier)) {
    if (matches(k)) options.push({ kind: 'existing', identifier: k.identifier, label: `[^${k.identifier}]: ${footnoteSummary(k.text ?? '')}` });
  }
  return options;
}
