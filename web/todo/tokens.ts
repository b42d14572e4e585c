// Tokens inside task titles: tags, priorities, mentions of members and due dates.
// Due dates follow the local calendar.

/** Splits a title into plain text and tokens: `title.split(TODO_TOKEN_SPLIT_RE)` puts the tokens at odd indexes. */
export const TODO_TOKEN_SPLIT_RE =
  /(#\w[\w-]*|!(?:high|h|medium|med|m|low|l)\b|@\w[\w-]*(?:\.[\w-]+)*|\/(?:today|tomorrow|tmr|yesterday|mon|tue|wed|thu|fri|sat|sun|\d{2}-\d{2}-\d{4}|\d{4}-\d{2}-\d{2})\b)/gi;

// Tokens being typed, matched against the text before the caret; group 1 is the partial word.
export const MENTION_TRIGGER_RE = /(?:^|\s)@(\w[\w.-]*)?$/;
export const TAG_TRIGGER_RE = /(?:^|\s)#(\w[\w-]*)?$/;
export const PRIORITY_TRIGGER_RE = /(?:^|\s)!([a-z]*)$/i;

export type Priority = 'high' | 'medium' | 'low';
export type DueBucket = 'overdue' | 'today' | 'later';
export type TokenKind = 'tag' | 'priority-high' | 'priority-med' | 'priority-low' | 'mention' | 'due' | 'due-overdue' | 'due-today';

const DAY_MS = 86400000;
const WEEKDAYS = ['sun', 'mon', 'tue', 'wed', 'thu', 'fri', 'sat'];
const WEEKDAY_NAMES = ['sunday', 'monday', 'tuesday', 'wednesday', 'thursday', 'friday', 'saturday'];
const PRIORITY_ALIASES: Record<string, Priority> = {
  high: 'high', h: 'high', medium: 'medium', med: 'medium', m: 'medium', low: 'low', l: 'low',
};

interface Token { text: string; index: number; standalone: boolean }

/** Every token of a title, with whether it stands at the start or after white space. */
function tokensOf(title: string): Token[] {
  const out: Token[] = [];
  for (const match of title.matchAll(TODO_TOKEN_SPLIT_RE)) {
    const index = match.index ?? 0;
    out.push({ text: match[0], index, standalone: index === 0 || /\s/.test(title[index - 1]) });
  }
  return out;
}

// --- tags, priorities, mentions ---------------------------------------------------

/** The tag names of a title (without "#"), once each, compared case-insensitively; only tags at the start or after white space count. */
export function extractTags(title: string): string[] {
  const seen = new Map<string, string>();
  for (const t of tokensOf(title)) {
    if (t.standalone && t.text[0] === '#') {
      const name = t.text.slice(1);
      if (!seen.has(name.toLowerCase())) seen.set(name.toLowerCase(), name);
    }
  }
  return [...seen.values()];
}

/** The mentioned handles of a title, lower-cased and once each; only mentions at the start or after white space count. */
export function extractMentions(title: string): string[] {
  const seen = new Set<string>();
  for (const t of tokensOf(title)) if (t.standalone && t.text[0] === '@') seen.add(t.text.slice(1).toLowerCase());
  return [...seen];
}

const priorityOf = (token: string): Priority | null => PRIORITY_ALIASES[token.slice(1).toLowerCase()] ?? null;

/** The priority of the last priority token, or null. */
export function titlePriority(title: string): Priority | null {
  let found: Priority | null = null;
  for (const t of tokensOf(title)) if (t.text[0] === '!') found = priorityOf(t.text) ?? found;
  return found;
}

/** A member's handle: the part of the address before "@", lower-cased, keeping word characters, "." and "-", trimmed of "." and "-". */
export function mentionHandle(email: string): string {
  const at = email.indexOf('@');
  const local = (at < 0 ? email : email.slice(0, at)).toLowerCase();
  return local.replace(/[^\w.-]/g, '').replace(/^[.-]+|[.-]+$/g, '');
}

/** Handle → the addresses that carry it (several when the handle is ambiguous). */
export type MentionIndex = Map<string, string[]>;

export function buildMentionIndex(emails: readonly string[]): MentionIndex {
  const index: MentionIndex = new Map();
  const seen = new Set<string>();
  for (const raw of emails) {
    const email = raw.trim().toLowerCase();
    const handle = mentionHandle(email);
    if (!handle || seen.has(email)) continue;
    seen.add(email);
    const list = index.get(handle);
    if (list) list.push(email);
    else index.set(handle, [email]);
  }
  return index;
}

/** The address a mention refers to when exactly one member has that handle; accepts the handle with or without "@". */
export function resolveMention(index: MentionIndex, handle: string): string | null {
  const list = index.get(handle.replace(/^@/, '').toLowerCase());
  return list && list.length === 1 ? list[0] : null;
}

/** Tags found in the given texts, grouped case-insensitively (first spelling kept), most used first, then by name. */
export function collectTagSuggestions(texts: readonly string[]): string[] {
  const groups = new Map<string, { tag: string; count: number }>();
  for (const text of texts) {
    for (const t of tokensOf(text)) {
      if (!t.standalone || t.text[0] !== '#') continue;
      const tag = t.text.slice(1);
      const key = tag.toLowerCase();
      const group = groups.get(key);
      if (group) group.count++;
      else groups.set(key, { tag, count: 1 });
    }
  }
  return [...groups.values()]
    .sort((a, b) => b.count - a.count || compareText(a.tag, b.tag))
    .map((g) => g.tag);
}

const compareText = (a: string, b: string) => {
  const la = a.toLowerCase();
  const lb = b.toLowerCase();
  return la < lb ? -1 : la > lb ? 1 : a < b ? -1 : a > b ? 1 : 0;
};

// --- due dates ---------------------------------------------------------------------

const startOfDay = (epoch: number) => {
  const d = new Date(epoch);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
};

/** The start of the local day `days` calendar days from the day of `epoch` (exact across daylight-saving changes). */
const dayFrom = (epoch: number, days: number) => {
  const d = new Date(epoch);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days).getTime();
};

/** Whole calendar days from the day of `from` to the day of `to`. */
function calendarDays(from: number, to: number): number {
  const a = new Date(from);
  const b = new Date(to);
  return Math.round((Date.UTC(b.getFullYear(), b.getMonth(), b.getDate()) - Date.UTC(a.getFullYear(), a.getMonth(), a.getDate())) / DAY_MS);
}

function localDate(year: number, month: number, day: number): number | null {
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const d = new Date(year, month - 1, day);
  d.setFullYear(year); // years below 100 are not shifted into the 1900s
  return d.getFullYear() === year && d.getMonth() === month - 1 && d.getDate() === day ? d.getTime() : null;
}

const isRelativeDue = (token: string) => /^\/[a-z]+$/i.test(token);

/** The start of the local day a due token means, or null when it does not resolve. */
export function dueEpoch(token: string, now: number = Date.now()): number | null {
  const word = token.replace(/^\//, '').toLowerCase();
  if (word === 'today') return startOfDay(now);
  if (word === 'tomorrow' || word === 'tmr') return dayFrom(now, 1);
  if (word === 'yesterday') return dayFrom(now, -1);
  const weekday = WEEKDAYS.indexOf(word);
  if (weekday >= 0) {
    const ahead = (weekday - new Date(now).getDay() + 7) % 7 || 7;
    return dayFrom(now, ahead);
  }
  let m = /^(\d{2})-(\d{2})-(\d{4})$/.exec(word);
  if (m) return localDate(Number(m[3]), Number(m[2]), Number(m[1]));
  m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(word);
  if (m) return localDate(Number(m[1]), Number(m[2]), Number(m[3]));
  return null;
}

/** The due date of the last due token of a title that resolves, or null. */
export function titleDueEpoch(title: string, now: number = Date.now()): number | null {
  let found: number | null = null;
  for (const t of tokensOf(title)) if (t.text[0] === '/') found = dueEpoch(t.text, now) ?? found;
  return found;
}

export function dueBucket(epoch: number, now: number = Date.now()): DueBucket {
  const days = calendarDays(now, epoch);
  return days < 0 ? 'overdue' : days === 0 ? 'today' : 'later';
}

const pad = (n: number, width: number) => String(n).padStart(width, '0');

/** DD-MM-YYYY of the local day of `epoch`. */
export function formatDueDate(epoch: number): string {
  const d = new Date(epoch);
  return `${pad(d.getDate(), 2)}-${pad(d.getMonth() + 1, 2)}-${pad(d.getFullYear(), 4)}`;
}

// --- showing and normalising tokens ---------------------------------------------------

/** The style class of a token; null for text that is not a known token. */
export function tokenKind(token: string, done: boolean, now: number = Date.now()): TokenKind | null {
  switch (token[0]) {
    case '#': return 'tag';
    case '@': return 'mention';
    case '!': {
      const p = priorityOf(token);
      return p === 'high' ? 'priority-high' : p === 'medium' ? 'priority-med' : p === 'low' ? 'priority-low' : null;
    }
    case '/': {
      const epoch = dueEpoch(token, now);
      if (done || epoch === null) return 'due';
      const bucket = dueBucket(epoch, now);
      return bucket === 'overdue' ? 'due-overdue' : bucket === 'today' ? 'due-today' : 'due';
    }
    default: return null;
  }
}

/** The text shown for a token: due dates relative to today, everything else as typed. */
export function displayToken(token: string, done: boolean, now: number = Date.now()): string {
  if (token[0] !== '/') return token;
  const epoch = dueEpoch(token, now);
  if (epoch === null) return token;
  const days = calendarDays(now, epoch);
  if (days === -1) return '/yesterday';
  if (days < -1) return done ? `/${formatDueDate(epoch)}` : '/overdue';
  if (days === 0) return '/today';
  if (days === 1) return '/tomorrow';
  if (days <= 6) return `/${WEEKDAY_NAMES[new Date(epoch).getDay()]}`;
  return `/${formatDueDate(epoch)}`;
}

/**
 * The title as stored when editing ends: relative due dates become absolute
 * (DD-MM-YYYY), priority aliases their full level. Only tokens at the start or
 * after white space are rewritten, so an address such as "example.com/today"
 * keeps its text.
 */
export function normalizeTitle(title: string, now: number = Date.now()): string {
  let out = '';
  let last = 0;
  for (const t of tokensOf(title)) {
    let replacement: string | null = null;
    if (t.standalone && t.text[0] === '!') {
      const p = priorityOf(t.text);
      if (p) replacement = `!${p}`;
    } else if (t.standalone && t.text[0] === '/' && isRelativeDue(t.text)) {
      const epoch = dueEpoch(t.text, now);
      if (epoch !== null) replacement = `/${formatDueDate(epoch)}`;
    }
    if (replacement === null || replacement === t.text) continue;
    out += title.slice(last, t.index) + replacement;
    last = t.index + t.text.length;
  }
  return last === 0 ? title : out + title.slice(last);
}
