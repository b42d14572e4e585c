// The workspace's command vocabulary and when each command is available. Pure.
import type { NoteMeta, Role } from '../sync/records';
import { WORKSPACE_SHORTCUTS } from './shortcuts';

export type ActionId =
  | 'new-note' | 'new-drawing' | 'new-todo' | 'new-folder' | 'move-note' | 'rename-note' | 'copy-link'
  | 'rename-folder' | 'workspace-settings' | 'new-workspace' | 'delete-note' | 'delete-folder' | 'force-sync'
  | 'toggle-sidebar' | 'toggle-theme' | 'settings' | 'sign-out' | 'export-note';

export interface CommandAction {
  id: ActionId;
  label: string;
  keywords: string[];
  shortcut?: keyof typeof WORKSPACE_SHORTCUTS;
}

export const COMMAND_ACTIONS: readonly CommandAction[] = [
  { id: 'new-note', label: 'New note', keywords: [] },
  { id: 'new-drawing', label: 'New drawing', keywords: ['draw', 'sketch', 'canvas', 'excalidraw', 'whiteboard'] },
  { id: 'new-todo', label: 'New to-do list', keywords: ['todo', 'task', 'tasks', 'checklist', 'checkbox', 'outline'] },
  { id: 'new-folder', label: 'New folder', keywords: [] },
  { id: 'move-note', label: 'Move note to folder', keywords: [] },
  { id: 'rename-note', label: 'Rename this note', keywords: [] },
  { id: 'copy-link', label: 'Copy link to note', keywords: [] },
  { id: 'export-note', label: 'Export to markdown', keywords: ['download', 'save', 'md', 'zip', 'png'] },
  { id: 'rename-folder', label: 'Rename this folder', keywords: [] },
  { id: 'workspace-settings', label: 'Workspace settings', keywords: ['members', 'invite', 'people', 'teams', 'ai', 'backup'] },
  { id: 'new-workspace', label: 'New workspace', keywords: [] },
  { id: 'delete-note', label: 'Delete this note', keywords: [] },
  { id: 'delete-folder', label: 'Delete this folder', keywords: [] },
  { id: 'force-sync', label: 'Force sync now', keywords: [] },
  { id: 'toggle-sidebar', label: 'Toggle sidebar', keywords: [], shortcut: 'sidebar' },
  { id: 'toggle-theme', label: 'Toggle theme', keywords: [], shortcut: 'theme' },
  { id: 'settings', label: 'Personal settings', keywords: ['account', 'appearance', 'theme', 'accent'] },
  { id: 'sign-out', label: 'Sign out', keywords: [] },
];

export interface ActionContext {
  signedIn: boolean;
  /** The user's role in the active workspace, or null without one. */
  workspaceRole: Role | null;
  /** The note id of the address, when a note is open. */
  openNoteId: string | null;
  /** That note's record in the active workspace's list, if it is there. */
  openNote: Pick<NoteMeta, 'role' | 'folderId'> | null;
}

export function isActionAvailable(id: ActionId, ctx: ActionContext): boolean {
  const canWrite = ctx.workspaceRole === 'owner' || ctx.workspaceRole === 'editor';
  switch (id) {
    case 'new-note':
    case 'new-drawing':
    case 'new-todo':
    case 'new-folder':
      return canWrite;
    case 'copy-link':
      return !!ctx.openNoteId;
    case 'export-note':
      return !!ctx.openNote;
    case 'rename-note':
      return !!ctx.openNoteId && ctx.openNote?.role !== 'viewer';
    case 'move-note':
    case 'delete-note':
      return ctx.openNote?.role === 'owner';
    case 'rename-folder':
      return !!ctx.openNote?.folderId && canWrite;
    case 'delete-folder':
      return !!ctx.openNote?.folderId && ctx.workspaceRole === 'owner';
    case 'workspace-settings':
      return ctx.workspaceRole !== null;
    case 'new-workspace':
    case 'force-sync':
      return ctx.signedIn;
    default:
      return true;
  }
}

/** A blank query matches all; else the label or a keyword contains the query, ignoring case. */
export function actionMatches(action: CommandAction, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  return action.label.toLowerCase().includes(q) || action.keywords.some((k) => k.includes(q));
}
