// The shared records in the service's directory form and the views' form, and
// the mappings between them. Pure: no React, no I/O.
import type { VibeRecord } from './vibe';
import { parseVibe } from './vibe';

export type Role = 'owner' | 'editor' | 'viewer';
/** A note's kind as the service names it. */
export type NoteKind = 'note' | 'draw' | 'todo';
/** A note's kind as the views name it. */
export type NoteType = 'text' | 'draw' | 'todo';

export interface DirectoryNote {
  id: string;
  folderId: string | null;
  title: string;
  kind: string;
  ord: number;
  status: string;
  preview: string;
  hasContent: boolean;
  createdBy: string;
  createdAt: number;
  updatedAt: number;
  /** True while the note is published. */
  public?: boolean;
}

export interface NoteMeta {
  id: string;
  workspaceId: string;
  ownerUid: string;
  ownerEmail: string;
  title: string;
  folderId: string;
  type: NoteType;
  createdAt: number;
  updatedAt: number;
  preview: string;
  searchText: string;
  hasContent: boolean;
  role: Role;
  public: boolean;
}

export interface DirectoryFolder {
  id: string;
  parentId: null;
  name: string;
  ord: number;
}

export interface Folder {
  id: string;
  workspaceId: string;
  label: string;
  order: number;
}

export interface DirectoryMember {
  uid: string;
  email: string;
  role: Role;
  added_at: number;
  display_name?: string | null;
  photo_url?: string | null;
}

export interface DirectoryInvite {
  id: string;
  email: string;
  role: Role;
  created_at: number;
  invited_by: string;
}

export interface DirectoryWorkspace {
  id: string;
  name: string;
  domain: string | null;
  domain_join: number;
  owner_uid: string;
  created_at: number;
  vibe: string | null;
  role: Role;
  members: DirectoryMember[];
  invites: DirectoryInvite[];
}

export interface Member {
  email: string;
  role: Role;
  status: 'active' | 'pending';
  uid: string | null;
  invitedAt: number;
  invitedBy: string | null;
}

export interface Workspace {
  id: string;
  name: string;
  domain: string | null;
  initials: string;
  logoURL: null;
  domainJoin: boolean;
  members: Record<string, Member>;
  ownerUids: string[];
  creatorUid: string;
  createdAt: number;
  vibe: VibeRecord | null;
  role: Role;
}

export interface AppNotification {
  id: string;
  kind: string;
  read: boolean;
  createdAt: number;
  actorName: string;
  actorEmail: string;
  wsId: string;
  wsName: string;
  subjectId: string;
  actionable: boolean;
  inviteRole: string;
  inviteStatus: string;
}

export interface Profile {
  email: string;
  name: string | null;
  photoURL: string | null;
  uid: string | null;
}

export interface PresencePeer {
  clientId: number;
  uid: string;
  name: string;
  color: string;
  photoURL?: string | null;
  email?: string | null;
}

export const ROLES: readonly Role[] = ['owner', 'editor', 'viewer'];

export function typeFromKind(kind: unknown): NoteType {
  return kind === 'draw' || kind === 'todo' ? kind : 'text';
}

export function kindFromType(type: unknown): NoteKind {
  return type === 'draw' || type === 'todo' ? type : 'note';
}

/** The view record of an active directory note, or null for any other status. */
export function toNoteMeta(note: DirectoryNote, workspaceId: string, role: Role | null): NoteMeta | null {
  if (note.status !== 'active') return null;
  return {
    id: note.id,
    workspaceId,
    ownerUid: note.createdBy,
    ownerEmail: '',
    title: note.title ?? '',
    folderId: note.folderId ?? '',
    type: typeFromKind(note.kind),
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
    preview: note.preview ?? '',
    searchText: '',
    hasContent: Boolean(note.hasContent),
    role: role ?? 'viewer',
    public: note.public === true,
  };
}

export function toFolder(folder: DirectoryFolder, workspaceId: string): Folder {
  return { id: folder.id, workspaceId, label: folder.name, order: folder.ord };
}

/**
 * Trimmed words of a name: none gives "W", one its first two characters, more
 * the first characters of the first two words; upper-cased.
 */
export function initialsFor(name: string): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return 'W';
  if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
  return (words[0][0] + words[1][0]).toUpperCase();
}

export function toWorkspace(ws: DirectoryWorkspace): Workspace {
  const members: Record<string, Member> = {};
  const ownerUids: string[] = [];
  for (const m of ws.members ?? []) {
    members[m.email || m.uid] = {
      email: m.email, role: m.role, status: 'active', uid: m.uid, invitedAt: m.added_at, invitedBy: null,
    };
    if (m.role === 'owner') ownerUids.push(m.uid);
  }
  for (const invite of ws.invites ?? []) {
    const existing = members[invite.email];
    if (existing?.status === 'active') continue;
    members[invite.email] = {
      email: invite.email, role: invite.role, status: 'pending', uid: null,
      invitedAt: invite.created_at, invitedBy: invite.invited_by,
    };
  }
  return {
    id: ws.id,
    name: ws.name,
    domain: ws.domain ?? null,
    initials: initialsFor(ws.name),
    logoURL: null,
    domainJoin: ws.domain_join === 1,
    members,
    ownerUids,
    creatorUid: ws.owner_uid,
    createdAt: ws.created_at,
    vibe: parseVibe(ws.vibe),
    role: ws.role,
  };
}

const activeMembers = (ws: Workspace) => Object.values(ws.members).filter((m) => m.status === 'active');

export function activeMemberEmails(ws: Workspace): string[] {
  return activeMembers(ws).map((m) => m.email.toLowerCase());
}

export function activeOwnerEmails(ws: Workspace): string[] {
  return activeMembers(ws).filter((m) => m.role === 'owner').map((m) => m.email.toLowerCase());
}

export function activeMemberCount(ws: Workspace | null | undefined): number {
  return ws ? activeMembers(ws).length : 1;
}

/** Active before pending, then by e-mail in the locale's order. */
export function sortedMembers(ws: Workspace | null | undefined): Member[] {
  if (!ws) return [];
  return Object.values(ws.members).sort((a, b) =>
    a.status === b.status ? a.email.localeCompare(b.email) : a.status === 'active' ? -1 : 1);
}

export function canWrite(ws: Workspace | null | undefined): boolean {
  return !!ws && (ws.role === 'owner' || ws.role === 'editor');
}

export function pickActiveWorkspace(list: Workspace[] | null, activeId: string | null): Workspace | null {
  if (!list || list.length === 0) return null;
  return list.find((w) => w.id === activeId) ?? list[0];
}

/** A local document's name: one IndexedDB cache per user and note. */
export const docNamePrefix = (uid: string) => `memoquay:${uid}:`;
export const docName = (uid: string, noteId: string) => `${docNamePrefix(uid)}${noteId}`;

export const profileKeyForUid = (uid: string) => `uid:${uid}`;
export const profileKeyForEmail = (email: string) => `email:${email.trim().toLowerCase()}`;
