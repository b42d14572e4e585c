// Addresses of the site. The export is static, so identifiers travel in the
// query string; every other module builds and reads addresses through these.

const enc = encodeURIComponent;

export const PERSONAL_SETTINGS_PATH = '/settings';

export const workspacePath = (workspaceId: string) => `/w/?w=${enc(workspaceId)}`;

export const notePath = (workspaceId: string, noteId: string) => `/w/n/?w=${enc(workspaceId)}&n=${enc(noteId)}`;

export const workspaceSettingsPath = (workspaceId: string) => `/w/settings/?w=${enc(workspaceId)}`;

export const publicNotePath = (workspaceId: string, noteId: string) => `/p/?u=${enc(workspaceId)}&n=${enc(noteId)}`;

const SHARE_ORIGIN = (import.meta.env.SITE_PUBLIC_SHARE_ORIGIN ?? '').trim().replace(/\/+$/, '');

/** The public origin of the web deployment; "" when the build has none. */
export const shareOrigin = (): string => SHARE_ORIGIN;

export interface NoteLocation {
  workspaceId: string;
  noteId: string;
}

type Query = string | URLSearchParams;

const params = (query: Query) => (typeof query === 'string' ? new URLSearchParams(query) : query);

/** A malformed escape keeps the raw segment rather than failing. */
function decodeSegment(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

function matchSegments(path: string, pattern: string[]): string[] | null {
  if (!path.startsWith('/')) return null;
  const trimmed = path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
  const parts = trimmed.slice(1).split('/');
  if (parts.length !== pattern.length) return null;
  const captured: string[] = [];
  for (let i = 0; i < pattern.length; i++) {
    if (pattern[i] === '*') {
      if (parts[i] === '') return null;
      captured.push(decodeSegment(parts[i]));
    } else if (parts[i] !== pattern[i]) {
      return null;
    }
  }
  return captured;
}

const isRouteWord = (segment: string) => segment === 'n' || segment === 'settings';

export function parseNoteLocation(path: string, query: Query): NoteLocation | null {
  if (path === '/w/n' || path === '/w/n/') {
    const q = params(query);
    const workspaceId = q.get('w');
    const noteId = q.get('n');
    return workspaceId !== null && noteId !== null ? { workspaceId, noteId } : null;
  }
  const old = matchSegments(path, ['w', '*', 'n', '*']);
  return old ? { workspaceId: old[0], noteId: old[1] } : null;
}

export function workspaceIdFromLocation(path: string, query: Query): string | null {
  if (path !== '/w' && !path.startsWith('/w/')) return null;
  const fromQuery = params(query).get('w');
  if (fromQuery !== null) return fromQuery;
  const first = path.slice(3).split('/')[0];
  if (!first) return null;
  const id = decodeSegment(first);
  return isRouteWord(id) ? null : id;
}

/** The query form of an old path-style address, or null. */
export function legacyRedirectTarget(path: string): string | null {
  const note = matchSegments(path, ['w', '*', 'n', '*']);
  if (note) return notePath(note[0], note[1]);
  const settings = matchSegments(path, ['w', '*', 'settings']);
  if (settings && !isRouteWord(settings[0])) return workspaceSettingsPath(settings[0]);
  const workspace = matchSegments(path, ['w', '*']);
  if (workspace && !isRouteWord(workspace[0])) return workspacePath(workspace[0]);
  const published = matchSegments(path, ['p', '*', '*']);
  if (published) return publicNotePath(published[0], published[1]);
  return null;
}
