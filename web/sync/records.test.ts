import { describe, expect, it } from 'vitest';
import { ID_ALPHABET, mintNoteId, mintWorkspaceId } from './ids';
import {
  activeMemberCount, activeMemberEmails, initialsFor, kindFromType, sortedMembers, toNoteMeta, toWorkspace,
  typeFromKind, type DirectoryNote, type DirectoryWorkspace,
} from './records';

const note = (over: Partial<DirectoryNote> = {}): DirectoryNote => ({
  id: 'n1', folderId: null, title: '', kind: 'note', ord: 1, status: 'active', preview: '', hasContent: false,
  createdBy: 'u1', createdAt: 1, updatedAt: 2, ...over,
});

describe('note kinds', () => {
  it.each([
    ['note', 'text'], ['draw', 'draw'], ['todo', 'todo'], ['sketch', 'text'], [undefined, 'text'],
  ])('service kind %s reads as %s', (kind, type) => expect(typeFromKind(kind)).toBe(type));

  it.each([['text', 'note'], [undefined, 'note'], ['draw', 'draw'], ['todo', 'todo']])(
    'view type %s is sent as %s', (type, kind) => expect(kindFromType(type)).toBe(kind));
});

describe('toNoteMeta', () => {
  it('maps an active note and carries the published flag', () => {
    expect(toNoteMeta(note({ folderId: 'f1', public: true }), 'w1', 'editor')).toMatchObject({
      id: 'n1', workspaceId: 'w1', ownerUid: 'u1', ownerEmail: '', folderId: 'f1', type: 'text',
      searchText: '', role: 'editor', public: true,
    });
  });
  it('drops notes that are not active and reads an unknown role as viewer', () => {
    expect(toNoteMeta(note({ status: 'trashed' }), 'w1', 'owner')).toBeNull();
    expect(toNoteMeta(note(), 'w1', null)?.role).toBe('viewer');
    expect(toNoteMeta(note(), 'w1', null)?.folderId).toBe('');
  });
});

describe('initialsFor', () => {
  it.each([['   ', 'W'], ['design', 'DE'], ['site reliability team', 'SR'], ['  a  b ', 'AB'], ['x', 'X']])(
    '%j gives %s', (name, initials) => expect(initialsFor(name)).toBe(initials));
});

describe('toWorkspace', () => {
  const ws: DirectoryWorkspace = {
    id: 'w1', name: 'Site team', domain: null, domain_join: 1, owner_uid: 'u1', created_at: 5, vibe: null, role: 'owner',
    members: [
      { uid: 'u2', email: 'zed@x.io', role: 'editor', added_at: 3 },
      { uid: 'u1', email: 'amy@x.io', role: 'owner', added_at: 1 },
      { uid: 'u3', email: '', role: 'viewer', added_at: 4 },
    ],
    invites: [
      { id: 'i1', email: 'zed@x.io', role: 'viewer', created_at: 9, invited_by: 'u1' },
      { id: 'i2', email: 'bob@x.io', role: 'editor', created_at: 8, invited_by: 'u1' },
    ],
  };
  const view = toWorkspace(ws);

  it('keys members by e-mail (uid when empty) and keeps an active member over an invitation', () => {
    expect(Object.keys(view.members).sort()).toEqual(['amy@x.io', 'bob@x.io', 'u3', 'zed@x.io']);
    expect(view.members['zed@x.io']).toMatchObject({ status: 'active', role: 'editor', invitedBy: null });
    expect(view.members['bob@x.io']).toMatchObject({ status: 'pending', uid: null, invitedAt: 8, invitedBy: 'u1' });
  });
  it('derives owners, initials, domain join and member order', () => {
    expect(view).toMatchObject({ ownerUids: ['u1'], initials: 'ST', domainJoin: true, creatorUid: 'u1', logoURL: null });
    expect(sortedMembers(view).map((m) => m.email || m.uid)).toEqual(['u3', 'amy@x.io', 'zed@x.io', 'bob@x.io']);
    expect(activeMemberEmails(view)).toHaveLength(3);
    expect(activeMemberCount(view)).toBe(3);
    expect(activeMemberCount(null)).toBe(1);
  });
});

describe('identifiers', () => {
  it('are of the right length over the 62-symbol alphabet and do not repeat', () => {
    const ids = Array.from({ length: 500 }, mintNoteId);
    expect(new Set(ids).size).toBe(500);
    for (const id of ids) {
      expect(id).toHaveLength(16);
      for (const c of id) expect(ID_ALPHABET).toContain(c);
    }
    expect(mintWorkspaceId()).toHaveLength(8);
  });
});
