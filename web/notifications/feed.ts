// The signed-in account's notification feed: loaded at once, then every 60 s
// while the page is visible, on focus, and forced after an answer to an
// invitation. A failed load keeps what was there.
import type { AppNotification } from '../sync/records';
import { getWorkspacesRepo, syncAccount, type SyncAccount } from '../sync/repos';
import { WritableStore } from '../sync/store';
import { acceptInvite, declineInvite, listNotifications, markAllNotificationsRead, markNotificationsRead } from '../sync/workspacesRepo';

export const POLL_MS = 60000;
/** An unforced refresh within this long of the last good load is skipped. */
export const FRESH_MS = 5000;
export const LOAD_FAILED = "Couldn't load notifications";

export interface FeedState {
  notices: AppNotification[];
  loaded: boolean;
  error: string | null;
}

export const INITIAL_FEED: FeedState = { notices: [], loaded: false, error: null };

/** What the feed asks of the service and the workspaces repository. */
export interface FeedServices {
  list(): Promise<AppNotification[]>;
  accept(inviteId: string): Promise<void>;
  decline(inviteId: string): Promise<void>;
  markAllRead(): Promise<void>;
  markRead(ids: string[]): Promise<void>;
  /** Reloads the user's workspaces and makes `wsId` active when given. */
  joined(wsId: string | null): Promise<void>;
  /** Reloads the user's workspaces: someone joined one of them. */
  membersChanged(): Promise<void>;
}

/** Invitations this user has answered (here or elsewhere): nothing in them is news any more. */
const answeredUnread = (notices: AppNotification[]) => notices.filter((n) =>
  !n.read && n.kind === 'invite' && !n.actionable && (n.inviteStatus === 'accepted' || n.inviteStatus === 'declined'));

export class NotificationFeed {
  readonly state = new WritableStore<FeedState>(INITIAL_FEED);
  lastAt = 0;
  private running: Promise<void> | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;
  private destroyed = false;

  constructor(readonly uid: string, readonly email: string | null, private readonly services: FeedServices) {
    void this.refresh();
    if (typeof document === 'undefined') return;
    document.addEventListener('visibilitychange', this.onVisibility);
    window.addEventListener('focus', this.onFocus);
    if (document.visibilityState !== 'hidden') this.arm();
  }

  private onVisibility = () => {
    if (document.visibilityState === 'hidden') {
      this.disarm();
    } else {
      this.arm();
      void this.refresh();
    }
  };

  private onFocus = () => void this.refresh();

  private arm(): void {
    if (this.timer !== null || this.destroyed) return;
    this.timer = setInterval(() => void this.refresh(), POLL_MS);
  }

  private disarm(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  async refresh(force = false): Promise<void> {
    if (this.running) {
      // An unforced refresh is satisfied by the load it joined; a forced one
      // runs again so that its answer reflects a change just made.
      while (this.running) await this.running;
      if (!force) return;
    } else if (!force && Date.now() - this.lastAt < FRESH_MS) {
      return;
    }
    if (this.destroyed) return;
    this.running = this.load().finally(() => {
      this.running = null;
    });
    await this.running;
  }

  private async load(): Promise<void> {
    try {
      let notices = await this.services.list();
      if (this.destroyed) return;
      const before = this.state.getSnapshot();
      const known = new Set(before.notices.map((n) => n.id));
      const answered = answeredUnread(notices);
      if (answered.length > 0) {
        const ids = answered.map((n) => n.id);
        notices = notices.map((n) => (ids.includes(n.id) ? { ...n, read: true } : n));
        this.services.markRead(ids).catch((error: unknown) => console.warn('notifications: mark read failed', error));
      }
      this.lastAt = Date.now();
      this.state.set({ notices, loaded: true, error: null });
      if (before.loaded && notices.some((n) => n.kind === 'invite_accepted' && !known.has(n.id))) {
        this.services.membersChanged().catch(() => undefined);
      }
    } catch (error) {
      if (this.destroyed) return;
      console.warn('notifications: load failed', error);
      this.state.set({ ...this.state.getSnapshot(), loaded: true, error: LOAD_FAILED });
    }
  }

  /** Accepts the invitation of a notice; gives the workspace it joined, or null. */
  async accept(notice: AppNotification): Promise<string | null> {
    if (!notice.subjectId) return null;
    await this.services.accept(notice.subjectId);
    await this.services.joined(notice.wsId || null);
    await this.refresh(true);
    return notice.wsId || null;
  }

  async decline(notice: AppNotification): Promise<void> {
    if (!notice.subjectId) return;
    await this.services.decline(notice.subjectId);
    await this.refresh(true);
  }

  async markAllRead(): Promise<void> {
    const current = this.state.getSnapshot();
    if (!current.notices.some((n) => !n.read)) return;
    this.state.set({ ...current, notices: current.notices.map((n) => (n.read ? n : { ...n, read: true })) });
    await this.services.markAllRead();
  }

  destroy(): void {
    this.destroyed = true;
    this.disarm();
    if (typeof document === 'undefined') return;
    document.removeEventListener('visibilitychange', this.onVisibility);
    window.removeEventListener('focus', this.onFocus);
  }
}

const serviceFor = (account: SyncAccount): FeedServices => ({
  list: listNotifications,
  accept: acceptInvite,
  decline: declineInvite,
  markAllRead: markAllNotificationsRead,
  markRead: markNotificationsRead,
  async joined(wsId) {
    const repo = getWorkspacesRepo(account);
    await repo.refresh();
    if (wsId) repo.setActive(wsId);
  },
  membersChanged: () => getWorkspacesRepo(account).refresh(),
});

let feed: NotificationFeed | null = null;
let watching = false;

/** The feed of the signed-in account, made on first use; a change of account replaces it. */
export function feedFor(account: SyncAccount | null): NotificationFeed | null {
  if (!watching) {
    watching = true;
    syncAccount.subscribe(() => {
      const now = syncAccount.getSnapshot();
      if (feed && feed.uid !== now?.uid) {
        feed.destroy();
        feed = null;
      }
    });
  }
  if (!account) return null;
  if (feed && feed.uid !== account.uid) {
    feed.destroy();
    feed = null;
  }
  feed ??= new NotificationFeed(account.uid, account.email, serviceFor(account));
  return feed;
}
