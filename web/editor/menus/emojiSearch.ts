// Emoji search over the emoji data set: the query's words against each
// emoji's identifier, name and keywords. Pure: the data is handed in.
import type { EmojiMartData } from '@emoji-mart/data';

export const EMOJI_SEARCH_DELAY_MS = 100;
export const EMOJI_EMPTY_TEXT = 'No results';
export const MAX_EMOJI_RESULTS = 40;

export interface EmojiHit {
  id: string;
  name: string;
  native: string;
}

interface Entry extends EmojiHit {
  /** Every searchable word, lower case. */
  words: string[];
  idWords: string;
  nameLower: string;
}

export interface EmojiIndex {
  entries: Entry[];
}

const split = (s: string) => s.toLowerCase().split(/[\s_\-:]+/).filter(Boolean);

/** Built once per data set, in the data's order (most used categories first). */
export function buildEmojiIndex(data: Pick<EmojiMartData, 'emojis' | 'categories' | 'aliases'>): EmojiIndex {
  const aliasesOf = new Map<string, string[]>();
  for (const [alias, id] of Object.entries(data.aliases ?? {})) aliasesOf.set(id, [...(aliasesOf.get(id) ?? []), alias]);
  const seen = new Set<string>();
  const entries: Entry[] = [];
  const add = (id: string) => {
    const emoji = data.emojis[id];
    const native = emoji?.skins?.[0]?.native;
    if (!emoji || !native || seen.has(id)) return;
    seen.add(id);
    const words = [...split(id), ...split(emoji.name), ...emoji.keywords.flatMap(split), ...(aliasesOf.get(id) ?? []).flatMap(split)];
    entries.push({ id, name: emoji.name, native, words: [...new Set(words)], idWords: split(id).join(' '), nameLower: emoji.name.toLowerCase() });
  };
  for (const category of data.categories) category.emojis.forEach(add);
  Object.keys(data.emojis).forEach(add);
  return { entries };
}

/** The search text of a query: a closing ":" is not part of it. */
export const emojiQuery = (query: string) => query.trim().replace(/:$/, '').trim();

/**
 * Emoji whose words start with every typed word, best first: the identifier
 * itself, then identifiers and names that begin with the query, then the rest
 * in the data's order.
 */
export function searchEmoji(index: EmojiIndex, rawQuery: string, limit = MAX_EMOJI_RESULTS): EmojiHit[] {
  const query = emojiQuery(rawQuery).toLowerCase();
  const needles = split(query);
  if (needles.length === 0) return [];
  const joined = needles.join(' ');
  const ranked: Array<{ rank: number; order: number; entry: Entry }> = [];
  index.entries.forEach((entry, order) => {
    if (!needles.every((needle) => entry.words.some((word) => word.startsWith(needle)))) return;
    const rank = entry.idWords === joined ? 0 : entry.idWords.startsWith(joined) ? 1 : entry.nameLower.startsWith(joined) ? 2 : 3;
    ranked.push({ rank, order, entry });
  });
  ranked.sort((a, b) => a.rank - b.rank || a.order - b.order);
  return ranked.slice(0, limit).map(({ entry }) => ({ id: entry.id, name: entry.name, native: entry.native }));
}
