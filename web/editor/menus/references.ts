// What the "@" list offers: the active members of the workspace, then notes
// from the note search. Pure: the menu draws and inserts them.
import type { Member, NoteMeta, NoteType } from '../../sync/records';

export const REFERENCE_EMPTY_TEXT = 'Nothing to reference';
export const PEOPLE_GROUP = 'People';
export const NOTES_GROUP = 'Notes';
export const MAX_NOTE_ITEMS = 8;
export const UNTITLED = 'Untitled';
const EMPTY_DETAIL: Record<NoteType, string> = { text: 'Empty note', draw: 'Empty canvas', todo: 'Empty list' };

export interface PersonChoice {
  email: string;
  /** The profile's name, when one is known. */
  name: string | null;
  self: boolean;
  /** Listed but not choosable until the profile arrives. */
  loading: boolean;
}

export interface NoteChoice {
  note: NoteMeta;
  title: string;
  detail: string;
}

/** The name a mention stores: the profile's, else the address before "@". */
export const mentionName = (person: { email: string; name: string | null }) =>
  person.name?.trim() || person.email.split('@')[0];

const fold = (s: string) => s.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

/** Active members whose name or address holds every typed word. */
export function filterPeople(members: readonly Member[], describe: (email: string) => Omit<PersonChoice, 'email'>, query: string): PersonChoice[] {
  const words = fold(query).split(/\s+/).filter(Boolean);
  const out: PersonChoice[] = [];
  for (const member of members) {
    if (member.status !== 'active') continue;
    const person = { email: member.email, ...describe(member.email) };
    const haystack = fold(`${person.name ?? ''} ${person.email}`);
    if (words.every((w) => haystack.includes(w))) out.push(person);
  }
  return out;
}

/**
 * The notes to offer: with no query every note, newest change first; with a
 * query the search's hits in their order. The open note is left out, and at
 * most `MAX_NOTE_ITEMS` are listed.
 */
export function noteChoices(
  notes: readonly NoteMeta[] | null, hits: ReadonlyArray<{ note: NoteMeta; snippet: string | null }> | null,
  query: string, openNoteId: string | null,
): NoteChoice[] {
  const source = query.trim()
    ? (hits ?? []).map((hit) => ({ note: hit.note, snippet: hit.snippet }))
    : [...(notes ?? [])].sort((a, b) => b.updatedAt - a.updatedAt).map((note) => ({ note, snippet: null }));
  const out: NoteChoice[] = [];
  for (const { note, snippet } of source) {
    if (note.id === openNoteId) continue;
    out.push({
      note,
      title: note.title.trim() || UNTITLED,
      detail: snippet?.trim() || note.preview.trim() || EMPTY_DETAIL[note.type] || EMPTY_DETAIL.text,
    });
    if (out.length === MAX_NOTE_ITEMS) break;
  }
  return out;
}

/** The stored form of a link to `note`; the kind is kept only where it is not a text note. */
export function noteLinkNode(note: Pick<NoteMeta, 'id' | 'title' | 'type'>) {
  return {
    type: 'note_link',
    noteId: note.id,
    title: note.title.trim() || UNTITLED,
    ...(note.type === 'draw' || note.type === 'todo' ? { noteType: note.type } : {}),
    children: [{ text: '' }],
  };
}
