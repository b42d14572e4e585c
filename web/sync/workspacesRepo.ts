// The signed-in user's workspaces: loaded over HTTP, kept fresh on focus, the
// active one remembered per user, and every operation on workspaces, members
// and invitations.
import type { DeviceStore } from './deviceStore';
import { mintWorkspaceId } from './ids';
import { apiJson, apiSend } from './protocol';
import { seedProfiles } from './profiles';
import { toWorkspace, type DirectoryInvite, type DirectoryWorkspace, type Role, type Workspace } from './records';
import { reconnectDelay } from './reconnect';
import { WritableStore } from './store';
import type { VibeRecord } from './vibe';

export const activeWorkspaceKey = (uid: string) => `memoquay:active-workspace:${uid}`;
const REFRESH_AFTER_MS = 30000;

const json = (method: string, body?: unknown): RequestInit =>
  ({ method, ...(body === undefined ? {} : { body: JSON.stringify(body) }) });
const enc = encodeURIComponent;

export interface CreateWorkspaceOptions {
  name: string;
  /** An e-mail domain whose holders may join. */
  domain?: string | null;
}

export class D1WorkspacesRepo {
  readonly workspaces = new WritableStore<Workspace[] | null>(null);
  readonly activeId = new WritableStore<string | null>(null);
  raw: DirectoryWorkspace[] = [];
  lastRefresh = 0;
  readonly whenReady: Promise<void>;
  private destroyed = false;
  /** The service has answered a list request: only then does an empty list mean "none". */
  private heard = false;
  private wakeStart: (() => void) | null = null;
  private resolveReady!: () => void;

  constructor(
    readonly uid: string,
    readonly email: string | null = null,
    /** Keeps the last list on the device, so the app opens offline. */
    private readonly store: DeviceStore | null = null,
  ) {
    this.whenReady = new Promise((resolve) => {
      this.resolveReady = resolve;
    });
    this.activeId.set(readStorage(activeWorkspaceKey(uid)));
    if (typeof window !== 'undefined') window.addEventListener('focus', this.onFocus);
    if (typeof document !== 'undefined') document.addEventListener('visibilitychange', this.onVisibility);
    if (typeof window !== 'undefined') window.addEventListener('online', this.onOnline);
    void this.start();
  }

  private async start(): Promise<void> {
    apiSend('/v1/session', { method: 'POST' }).catch(() => {});
    const cached = await this.store?.loadWorkspaces();
    if (cached && !this.heard && !this.destroyed) {
      // The last known list, until the service answers.
      this.raw = cached;
      this.workspaces.set(cached.map(toWorkspace));
      this.reconcile();
      this.resolveReady();
    }
    // A failed load says nothing about the user's workspaces: ask until the
    // service answers, and make the first workspace only when it says there is none.
    for (let attempt = 0; !this.heard && !this.destroyed; attempt += 1) {
      await this.refresh();
      if (this.heard || this.destroyed) break;
      await new Promise<void>((resolve) => {
        const timer = setTimeout(resolve, reconnectDelay(attempt));
        this.wakeStart = () => {
          clearTimeout(timer);
          resolve();
        };
      });
      this.wakeStart = null;
    }
    if (this.destroyed) return;
    if (this.raw.length === 0) {
      try {
        await this.create({ name: 'My workspace' });
      } catch (error) {
        console.error('[sync] could not create the first workspace', error);
        return;
      }
    }
    this.reconcile();
    this.resolveReady();
  }

  private onOnline = () => {
    if (this.wakeStart) this.wakeStart();
    else this.refreshIfStale();
  };

  private onFocus = () => {
    this.wakeStart?.();
    this.refreshIfStale();
  };
  private onVisibility = () => {
    if (document.visibilityState === 'visible') this.refreshIfStale();
  };

  private refreshIfStale(): void {
    if (Date.now() - this.lastRefresh >= REFRESH_AFTER_MS) void this.refresh();
  }

  /** Reloads the list; never rejects, and a failure leaves everything as it was. */
  async refresh(): Promise<void> {
    this.lastRefresh = Date.now();
    try {
      const { workspaces } = await apiJson<{ workspaces: DirectoryWorkspace[] }>('/v1/workspaces');
      if (this.destroyed || !Array.isArray(workspaces)) return;
      this.heard = true;
      this.raw = workspaces;
      void this.store?.saveWorkspaces(workspaces);
      seedProfiles(workspaces.flatMap((w) => (w.members ?? []).map((m) => ({
        uid: m.uid, email: m.email, name: m.display_name ?? null, photoURL: m.photo_url ?? null,
      }))));
      this.workspaces.set(workspaces.map(toWorkspace));
      this.reconcile();
    } catch {
      // Silent: the list stays as it was.
    }
  }

  private reconcile(): void {
    const id = this.activeId.getSnapshot();
    if (id && this.raw.some((w) => w.id === id)) return;
    this.setActive(this.raw[0]?.id ?? null);
  }

  setActive(wsId: string | null): void {
    if (wsId === this.activeId.getSnapshot()) return;
    // Once the list is known the active id only ever names one of its workspaces.
    if (wsId && this.workspaces.getSnapshot() !== null && !this.raw.some((w) => w.id === wsId)) return;
    this.activeId.set(wsId);
    try {
      if (wsId) localStorage.setItem(activeWorkspaceKey(this.uid), wsId);
      else localStorage.removeItem(activeWorkspaceKey(this.uid));
    } catch {
      // Storage unavailable: the choice lasts for this page only.
    }
  }

  uidFor(wsId: string, email: string): string | null {
    return this.raw.find((w) => w.id === wsId)?.members.find((m) => m.email === email)?.uid ?? null;
  }

  inviteFor(wsId: string, email: string): DirectoryInvite | null {
    return this.raw.find((w) => w.id === wsId)?.invites.find((i) => i.email === email) ?? null;
  }

  async create({ name, domain }: CreateWorkspaceOptions): Promise<string> {
    const id = mintWorkspaceId();
    const trimmedDomain = domain?.trim().toLowerCase();
    await apiSend('/v1/workspaces', json('POST', { id, name, ...(trimmedDomain ? { domain: trimmedDomain } : {}) }));
    await this.refresh();
    this.setActive(id);
    return id;
  }

  async rename(wsId: string, name: string): Promise<void> {
    await apiSend(`/v1/workspaces/${enc(wsId)}`, json('PATCH', { name }));
    await this.refresh();
  }

  async remove(wsId: string): Promise<void> {
    await apiSend(`/v1/workspaces/${enc(wsId)}`, json('DELETE'));
    await this.refresh();
  }

  async setDomainJoin(wsId: string, on: boolean): Promise<void> {
    await apiSend(`/v1/workspaces/${enc(wsId)}`, json('PATCH', { domainJoin: on }));
    await this.refresh();
  }

  async setVibe(wsId: string, vibe: VibeRecord | null): Promise<void> {
    await apiSend(`/v1/workspaces/${enc(wsId)}`, json('PATCH', { vibe }));
    await this.refresh();
  }

  async invite(wsId: string, email: string, role: Role): Promise<void> {
    await apiSend('/v1/invites', json('POST', { wsId, email: email.toLowerCase(), role }));
    await this.refresh();
  }

  async revokeInvite(wsId: string, email: string): Promise<void> {
    const invite = this.inviteFor(wsId, email);
    if (!invite) return;
    await apiSend(`/v1/invites/${enc(invite.id)}`, json('DELETE'));
    await this.refresh();
  }

  async resendInvite(wsId: string, email: string): Promise<void> {
    const invite = this.inviteFor(wsId, email);
    if (!invite) return;
    await this.revokeInvite(wsId, email);
    await this.invite(wsId, email, invite.role);
  }

  async setRole(wsId: string, email: string, role: Role): Promise<void> {
    const uid = this.uidFor(wsId, email);
    if (uid) {
      await apiSend(`/v1/workspaces/${enc(wsId)}/members/${enc(uid)}`, json('PATCH', { role }));
      await this.refresh();
      return;
    }
    if (role === 'owner' || !this.inviteFor(wsId, email)) return;
    await this.revokeInvite(wsId, email);
    await this.invite(wsId, email, role);
  }

  async removeMember(wsId: string, email: string): Promise<void> {
    const uid = this.uidFor(wsId, email);
    if (uid) {
      await apiSend(`/v1/workspaces/${enc(wsId)}/members/${enc(uid)}`, json('DELETE'));
      await this.refresh();
      return;
    }
    await this.revokeInvite(wsId, email);
  }

  async transferOwnership(wsId: string, email: string): Promise<void> {
    const uid = this.uidFor(wsId, email);
    if (!uid) return;
    await apiSend(`/v1/workspaces/${enc(wsId)}/members/${enc(uid)}`, json('PATCH', { role: 'owner' }));
    await apiSend(`/v1/workspaces/${enc(wsId)}/members/${enc(this.uid)}`, json('PATCH', { role: 'editor' }));
    await this.refresh();
  }

  /** A look pushed by the workspace socket. */
  applyRemoteVibe(wsId: string, vibeText: string | null): void {
    const ws = this.raw.find((w) => w.id === wsId);
    if (!ws || ws.vibe === vibeText) return;
    this.raw = this.raw.map((w) => (w.id === wsId ? { ...w, vibe: vibeText } : w));
    this.workspaces.set(this.raw.map(toWorkspace));
  }

  destroy(): void {
    this.destroyed = true;
    if (typeof window !== 'undefined') window.removeEventListener('focus', this.onFocus);
    if (typeof document !== 'undefined') document.removeEventListener('visibilitychange', this.onVisibility);
    if (typeof window !== 'undefined') window.removeEventListener('online', this.onOnline);
    this.wakeStart?.();
  }
}

function readStorage(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

// --- notifications ----------------------------------------------------------------

export const listNotifications = () =>
  apiJson<{ notifications: import('./records').AppNotification[] }>('/v1/notifications').then((r) => r.notifications ?? []);
export const acceptInvite = (inviteId: string) => apiSend(`/v1/invites/${enc(inviteId)}/accept`, json('POST'));
export const declineInvite = (inviteId: string) => apiSend(`/v1/invites/${enc(inviteId)}/decline`, json('POST'));
export const markNotificationsRead = (ids: string[]) => apiSend('/v1/notifications/read', json('POST', { ids }));
export const markAllNotificationsRead = () => markNotificationsRead([]);
