// The signed-in user's notes: follows the active workspace's directory and
// turns it into view records; note and folder operations apply at once and the
// service's next snapshot or delta decides.
import { deviceStoreFor } from './deviceStore';
import { WorkspaceDirectory } from './directory';
import { drainsFor } from './drain';
import { mintFolderId, mintNoteId } from './ids';
import { serviceBaseUrl } from './protocol';
import type { SocketLike } from './socket';
import { kindFromType, toFolder, toNoteMeta, type Folder, type NoteMeta, type NoteType, type Role } from './records';
import { WritableStore } from './store';
import type { Derived } from './summaries';
import { getIdToken } from './token';
import type { D1WorkspacesRepo } from './workspacesRepo';

export class NotesRepo {
  readonly notes = new WritableStore<NoteMeta[] | null>(null);
  readonly folders = new WritableStore<Folder[]>([]);
  /** Summaries handed in by the open note views, by note id. */
  readonly derived = new Map<string, Derived>();
  private wsId: string | null = null;
  private directory: WorkspaceDirectory | null = null;
  private unsubscribeDirectory: (() => void) | null = null;
  private role: Role = 'viewer';
  private destroyed = false;
  private readonly unsubscribers: Array<() => void>;

  readonly publish = {
    setPublic: (noteId: string, isPublic: boolean) => this.setPublic(noteId, isPublic),
  };

  constructor(
    readonly uid: string,
    readonly workspacesRepo: D1WorkspacesRepo,
    private readonly createSocket?: (url: string) => SocketLike,
  ) {
    this.unsubscribers = [
      workspacesRepo.activeId.subscribe(() => this.follow()),
      workspacesRepo.workspaces.subscribe(() => this.derive()),
    ];
    this.follow();
    // Rows left by notes closed earlier (other tabs, other sessions) go out now, and whenever the network returns.
    void drainsFor(uid).drainAll();
    if (typeof window !== 'undefined') window.addEventListener('online', this.onOnline);
  }

  private onOnline = () => {
    void drainsFor(this.uid).drainAll();
  };

  get activeWorkspaceId(): string | null {
    return this.wsId;
  }

  private follow(): void {
    if (this.destroyed) return;
    const id = this.workspacesRepo.activeId.getSnapshot();
    if (id === this.wsId) return;
    this.unsubscribeDirectory?.();
    this.directory?.destroy();
    this.directory = null;
    this.unsubscribeDirectory = null;
    this.wsId = id;
    this.notes.set(null);
    this.folders.set([]);
    if (!id) return;
    this.role = this.readRole();
    const directory = new WorkspaceDirectory(serviceBaseUrl(), id, getIdToken, this.createSocket,
      { uid: this.uid, store: deviceStoreFor(this.uid) });
    this.directory = directory;
    this.unsubscribeDirectory = directory.subscribe(() => this.derive());
    directory.onWsMeta = (vibe) => this.workspacesRepo.applyRemoteVibe(id, vibe);
    void directory.connect();
  }

  private readRole(): Role {
    return this.workspacesRepo.workspaces.getSnapshot()?.find((w) => w.id === this.wsId)?.role ?? 'viewer';
  }

  private derive(): void {
    if (this.destroyed) return;
    this.role = this.readRole();
    const state = this.directory?.getSnapshot();
    const wsId = this.wsId;
    if (!state || !wsId || !state.loaded || this.workspacesRepo.workspaces.getSnapshot() === null) {
      this.notes.set(null);
    } else {
      const list: NoteMeta[] = [];
      for (const n of state.notes) {
        const meta = toNoteMeta(n, wsId, this.role);
        if (meta) list.push(meta);
      }
      this.notes.set(list);
    }
    if (state && wsId) this.folders.set(state.folders.map((f) => toFolder(f, wsId)));
  }

  private requireDirectory(): WorkspaceDirectory {
    if (!this.directory) throw new Error('no active workspace');
    return this.directory;
  }

  async create(options: { folderId?: string | null; type?: NoteType } = {}): Promise<string> {
    const directory = this.requireDirectory();
    const noteId = mintNoteId();
    directory.send({ kind: 'note.create', noteId, folderId: options.folderId || null, noteKind: kindFromType(options.type) });
    return noteId;
  }

  async rename(noteId: string, title: string): Promise<void> {
    this.requireDirectory().send({ kind: 'note.rename', noteId, title });
  }

  async move(noteId: string, folderId: string | null): Promise<void> {
    this.requireDirectory().send({ kind: 'note.move', noteId, folderId: folderId || null });
  }

  async remove(noteId: string): Promise<void> {
    this.requireDirectory().send({ kind: 'note.purge', noteId });
  }

  async createFolder(name: string): Promise<string> {
    const folderId = mintFolderId();
    this.requireDirectory().send({ kind: 'folder.create', folderId, name, parentId: null });
    return folderId;
  }

  async renameFolder(folderId: string, name: string): Promise<void> {
    this.requireDirectory().send({ kind: 'folder.rename', folderId, name });
  }

  async removeFolder(folderId: string): Promise<void> {
    this.requireDirectory().send({ kind: 'folder.remove', folderId });
  }

  private async setPublic(noteId: string, isPublic: boolean): Promise<void> {
    const token = (await getIdToken(false)) ?? '';
    const res = await fetch(`${serviceBaseUrl()}/v1/notes/${encodeURIComponent(noteId)}/publish`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ public: isPublic }),
    });
    if (!res.ok) throw new Error(`publish failed (HTTP ${res.status})`);
  }

  /** Summaries computed by a note's view; kept here, sent nowhere (the service computes its own). */
  async setDerived(noteId: string, derived: Derived): Promise<void> {
    this.derived.set(noteId, derived);
  }

  destroy(): void {
    this.destroyed = true;
    if (typeof window !== 'undefined') window.removeEventListener('online', this.onOnline);
    drainsFor(this.uid).stop();
    for (const off of this.unsubscribers) off();
    this.unsubscribeDirectory?.();
    this.directory?.destroy();
    this.directory = null;
  }
}
