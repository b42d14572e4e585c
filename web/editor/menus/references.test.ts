// The "@" list's filters: people by name or address, notes from the list or the search.
import { describe, expect, it } from 'vitest';
import type { Member, NoteMeta } from '../../sync/records';
import { filterPeople, mentionName, MAX_NOTE_ITEMS, noteChoices, noteLinkNode } from './references';

const member = (email: string, status: Member['status'] = 'active'): Member =>
  ({ email, role: 'editor', status, uid: null, invitedAt: 0, invitedBy: null });
const members = [member('ann@example.com'), member('bob@example.com'), member('zoe@example.com', 'pending'), member('jose@example.com')];
const names: Record<string, string | null> = { 'ann@example.com': 'Ann Archer', 'bob@example.com': null, 'jose@example.com': 'José Ortega' };
const describePerson = (email: string) => ({ name: names[email] ?? null, self: email === 'ann@example.com', loading: email === 'bob@example.com' });

describe('people', () => {
  it.each<[string, string[]]>([
    ['', ['ann@example.com', 'bob@example.com', 'jose@example.com']],
    ['arch', ['ann@example.com']],
    ['ANN ARCH', ['ann@example.com']],
    ['bob@', ['bob@example.com']],
    ['jose ort', ['jose@example.com']],
    ['zoe', []],
  ])('%j lists the active members %j', (query, emails) =>
    expect(filterPeople(members, describePerson, query).map((p) => p.email)).toEqual(emails));

  it.each<[string | null, string]>([['Ann Archer', 'Ann Archer'], [null, 'bob'], ['  ', 'bob']])(
    'a mention of %j stores %j', (name, value) => expect(mentionName({ email: 'bob@example.com', name })).toBe(value));
});

const note = (id: string, over: Partial<NoteMeta> = {}): NoteMeta => ({
  id, workspaceId: 'w', ownerUid: 'u', ownerEmail: 'a@x', title: `Note ${id}`, folderId: '', type: 'text', createdAt: 0,
  updatedAt: Number(id.replace(/\D/g, '')) || 0, preview: '', searchText: '', hasContent: false, role: 'owner', public: false, ...over,
});

describe('notes', () => {
  const notes = [note('n1', { preview: 'first words' }), note('n3', { title: '', type: 'draw' }), note('n2', { type: 'todo' }), note('n4')];

  it('with no query: every note but the open one, newest first, with its detail line', () => {
    expect(noteChoices(notes, null, '', 'n4').map((c) => [c.note.id, c.title, c.detail])).toEqual([
      ['n3', 'Untitled', 'Empty canvas'], ['n2', 'Note n2', 'Empty list'], ['n1', 'Note n1', 'first words'],
    ]);
  });

  it('with a query: the search hits in order, the snippet before the preview, at most eight', () => {
    const hits = [{ note: notes[0], snippet: 'a matching snippet' }, { note: notes[3], snippet: null }];
    expect(noteChoices(notes, hits, 'wor', null).map((c) => c.detail)).toEqual(['a matching snippet', 'Empty note']);
    const many = Array.from({ length: 12 }, (_, i) => note(`m${i}`));
    expect(noteChoices(many, null, '', 'm11')).toHaveLength(MAX_NOTE_ITEMS);
    expect(noteChoices(many, many.map((n) => ({ note: n, snippet: null })), 'm', null)).toHaveLength(MAX_NOTE_ITEMS);
  });

  it.each<[Partial<NoteMeta>, Record<string, unknown>]>([
    [{ title: 'Plan', type: 'text' }, { noteId: 'x', title: 'Plan' }],
    [{ title: ' ', type: 'draw' }, { noteId: 'x', title: 'Untitled', noteType: 'draw' }],
    [{ title: 'Tasks', type: 'todo' }, { noteId: 'x', title: 'Tasks', noteType: 'todo' }],
  ])('a link to %j stores %j', (over, stored) => {
    const { type, children, ...rest } = noteLinkNode(note('x', over));
    expect(type).toBe('note_link');
    expect(children).toEqual([{ text: '' }]);
    expect(rest).toEqual(stored);
  });
});
