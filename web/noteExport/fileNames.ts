// File and folder names made from note titles: safe on every desktop file
// system, never hidden or climbing out of their folder, unique per folder
// regardless of case (two names differing only in case are one file on
// macOS and Windows).

export const UNTITLED_NAME = 'Untitled';
const MAX_NAME_LENGTH = 100;
const RESERVED = /^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\..*)?$/i;

/** A title as a file or folder name without extension; "Untitled" when nothing usable is left. */
export function safeBaseName(title: string): string {
  let name = title
    .normalize('NFC')
    // Control characters and the separators and wildcards of the common file systems.
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f]/g, ' ')
    .replace(/[\\/:*?"<>|]/g, '-')
    .replace(/\s+/g, ' ')
    .trim()
    // No leading dot (hidden, "." or ".."), no trailing dot or space (dropped by Windows).
    .replace(/^[.\s]+/, '')
    .replace(/[.\s]+$/, '');
  const chars = Array.from(name);
  if (chars.length > MAX_NAME_LENGTH) name = chars.slice(0, MAX_NAME_LENGTH).join('').trimEnd();
  if (!name) return UNTITLED_NAME;
  if (RESERVED.test(name)) name = `${name}_`;
  return name;
}

/** Hands out names unique within one folder: "Plan.md", "Plan (2).md", ... */
export class NameTable {
  private readonly taken = new Set<string>();

  take(title: string, extension = ''): string {
    const base = safeBaseName(title);
    let name = `${base}${extension}`;
    for (let n = 2; this.taken.has(name.toLowerCase()); n++) name = `${base} (${n})${extension}`;
    this.taken.add(name.toLowerCase());
    return name;
  }

  /** Takes every name of a group at once, so "Plan.md" and "Plan.png" of one drawing share "Plan". */
  takeGroup(title: string, extensions: readonly string[]): string {
    const base = safeBaseName(title);
    let stem = base;
    for (let n = 2; extensions.some((ext) => this.taken.has(`${stem}${ext}`.toLowerCase())); n++) stem = `${base} (${n})`;
    for (const ext of extensions) this.taken.add(`${stem}${ext}`.toLowerCase());
    return stem;
  }
}
