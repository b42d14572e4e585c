import { describe, expect, it } from 'vitest';
import type { Folder, NoteMeta } from '../sync/records';
import { COMMAND_ACTIONS, actionMatches, isActionAvailable, type ActionContext } from './actions';
import { initialsOf } from '../frame/auth/account';
import { colorForUid } from './identity';
import { countOf, editedLabel, timeLabel } from './labels';
import { buildNoteGroups, compareNotes, readHiddenTypes, readNoteSort, toggleType } from './noteOrder';
import { WORKSPACE_SHORTCUTS, isMacPlatform, matchesShortcut, shortcutLabel } from './shortcuts';

const note = (id: string, over: Partial<NoteMeta> = {}) =>
  ({ id, title: '', createdAt: 0, updatedAt: 0, folderId: '', type: 'text', role: 'owner', ...over } as NoteMeta);

describe('sort orders', () => {
  const ids = (list: NoteMeta[], sort: 'created' | 'updated' | 'title') => [...list].sort(compareNotes(sort)).map((n) => n.id);
  it('orders by creation, newest first, with equal times by id', () => {
    expect(ids([note('b', { createdAt: 5 }), note('a', { createdAt: 5 }), note('c', { createdAt: 9 })], 'created')).toEqual(['c', 'a', 'b']);
  });
  it('orders by last change, falling back to creation', () => {
    expect(ids([note('a', { updatedAt: 1, createdAt: 1 }), note('b', { updatedAt: 1, createdAt: 2 }), note('c', { updatedAt: 3 })], 'updated'))
      .toEqual(['c', 'b', 'a']);
  });
  it('orders titles ignoring case and accents, empty as "Untitled", ties newest first', () => {
    const list = [note('x', { title: 'élan', createdAt: 1 }), note('y', { title: 'Elan', createdAt: 2 }),
      note('z', { title: '', createdAt: 3 }), note('w', { title: 'apple' }), note('v', { title: 'Zebra' })];
    expect(ids(list, 'title')).toEqual(['w', 'y', 'x', 'z', 'v']);
  });
  it('reads unknown stored values as "created"', () => {
    expect(readNoteSort('bogus')).toBe('created');
    expect(readNoteSort('title')).toBe('title');
  });
});

describe('kind filter', () => {
  it('always leaves one kind shown', () => {
    let hidden = toggleType([], 'text');
    hidden = toggleType(hidden, 'draw');
    expect(toggleType(hidden, 'todo')).toEqual(['text', 'draw']);
    expect(toggleType(hidden, 'text')).toEqual(['draw']);
    expect(readHiddenTypes(['text', 'draw', 'todo', 'junk'])).toEqual(['text', 'draw']);
    expect(readHiddenTypes('nonsense')).toEqual([]);
  });
});

describe('note groups', () => {
  it('groups by folder in folder order and treats unknown folders as loose', () => {
    const folders = [{ id: 'f2', label: 'Two' }, { id: 'f1', label: 'One' }] as Folder[];
    const groups = buildNoteGroups([note('a', { folderId: 'f1' }), note('b', { folderId: 'gone' }), note('c')], folders)!;
    expect(groups.folders.map((g) => [g.id, g.notes.map((n) => n.id)])).toEqual([['folder:f2', []], ['folder:f1', ['a']]]);
    expect(groups.loose.map((n) => n.id)).toEqual(['b', 'c']);
    expect(buildNoteGroups(null, folders)).toBeNull();
  });
});

describe('labels', () => {
  const now = new Date(2026, 2, 18, 12, 0, 0).getTime(); // a Wednesday
  it.each([
    [now - 59e3, 'now', 'edited just now'],
    [now - 5 * 60e3, '5m', 'edited 5m ago'],
    [now - 3 * 3600e3, '3h', 'edited 3h ago'],
    [now - 2 * 86400e3, 'Mon', 'edited Mar 16'],
    [new Date(2026, 0, 4).getTime(), 'Jan 4', 'edited Jan 4'],
  ])('%i gives %s and %s', (t, time, edited) => {
    expect(timeLabel(t, now)).toBe(time);
    expect(editedLabel(t, now)).toBe(edited);
  });
  it.each([[1, 'person', undefined, '1 person'], [2, 'person', undefined, '2 people'], [0, 'note', undefined, '0 notes'],
    [3, 'mouse', 'mice', '3 mice']])('countOf(%i, %s)', (n, s, p, out) => expect(countOf(n, s, p)).toBe(out));
});

describe('identity', () => {
  it('gives stable palette colours and initials', () => {
    expect(colorForUid('')).toBe('#009664');
    expect(colorForUid('a')).toBe(colorForUid('a'));
    expect(colorForUid('a'.repeat(1000))).toMatch(/^#[0-9a-f]{6}$/);
    expect(initialsOf('Ada  King   Lovelace', '')).toBe('AL');
    expect(initialsOf('ada', '')).toBe('AD');
    expect(initialsOf('', 'bob@example.com')).toBe('BO');
  });
});

describe('shortcuts', () => {
  const ev = (key: string, mods: Partial<KeyboardEvent> = {}) =>
    ({ key, metaKey: false, ctrlKey: false, shiftKey: false, altKey: false, ...mods }) as KeyboardEvent;
  it.each([
    [ev('p', { metaKey: true }), 'palette', true],
    [ev('P', { ctrlKey: true }), 'palette', true],
    [ev('p', { ctrlKey: true, altKey: true }), 'palette', false],
    [ev('p'), 'palette', false],
    [ev('L', { metaKey: true, shiftKey: true }), 'theme', true],
    [ev('l', { metaKey: true }), 'theme', false],
    [ev('b', { ctrlKey: true, shiftKey: true }), 'sidebar', false],
  ] as const)('%o matches %s: %s', (event, name, expected) =>
    expect(matchesShortcut(event, WORKSPACE_SHORTCUTS[name])).toBe(expected));
  it('labels for Mac and elsewhere', () => {
    expect(shortcutLabel(WORKSPACE_SHORTCUTS.palette, true)).toBe('⌘P');
    expect(shortcutLabel(WORKSPACE_SHORTCUTS.theme, true)).toBe('⌘⇧L');
    expect(shortcutLabel(WORKSPACE_SHORTCUTS.theme, false)).toBe('Ctrl+Shift+L');
    expect(isMacPlatform('', 'Mozilla (iPad; CPU OS)')).toBe(true);
    expect(isMacPlatform('Linux x86_64', 'Macintosh')).toBe(false);
  });
});

describe('actions', () => {
  const available = (ctx: Partial<ActionContext>) => COMMAND_ACTIONS
    .filter((a) => isActionAvailable(a.id, { signedIn: true, workspaceRole: null, openNoteId: null, openNote: null, ...ctx }))
    .map((a) => a.id);
  it('follows the role', () => {
    expect(available({ workspaceRole: 'viewer', openNoteId: 'n', openNote: { role: 'viewer', folderId: 'f' } }))
      .toEqual(['copy-link', 'export-note', 'workspace-settings', 'new-workspace', 'force-sync', 'toggle-sidebar', 'toggle-theme', 'settings', 'sign-out']);
    expect(available({ workspaceRole: 'editor', openNoteId: 'n', openNote: { role: 'editor', folderId: 'f' } }))
      .toEqual(['new-note', 'new-drawing', 'new-todo', 'new-folder', 'rename-note', 'copy-link', 'export-note', 'rename-folder',
        'workspace-settings', 'new-workspace', 'force-sync', 'toggle-sidebar', 'toggle-theme', 'settings', 'sign-out']);
    expect(available({ workspaceRole: 'owner', openNoteId: 'n', openNote: { role: 'owner', folderId: 'f' } })).toHaveLength(18);
    expect(available({ signedIn: false })).toEqual(['toggle-sidebar', 'toggle-theme', 'settings', 'sign-out']);
    expect(available({ workspaceRole: 'owner', openNoteId: 'n', openNote: null })).toContain('rename-note');
  });
  it('matches labels and keywords', () => {
    const ids = (q: string) => COMMAND_ACTIONS.filter((a) => actionMatches(a, q)).map((a) => a.id);
    expect(ids('WHITEBOARD')).toEqual(['new-drawing']);
    expect(ids('  invite ')).toEqual(['workspace-settings']);
    expect(ids('')).toHaveLength(18);
  });
});
