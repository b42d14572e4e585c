import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AppNotification } from '../sync/records';
import { FRESH_MS, LOAD_FAILED, NotificationFeed, POLL_MS, type FeedServices } from './feed';
import { actorOf, bellBadge, bellLabel, outcomeOf } from './notices';

const notice = (id: string, extra: Partial<AppNotification> = {}): AppNotification => ({
  id, kind: 'invite', read: false, createdAt: 0, actorName: 'Ann', actorEmail: 'ann@example.com', wsId: 'ws000001',
  wsName: 'Team', subjectId: `inv-${id}`, actionable: true, inviteRole: 'editor', inviteStatus: 'pending', ...extra,
});

function services(overrides: Partial<FeedServices> = {}) {
  const calls: string[] = [];
  const base: FeedServices = {
    list: vi.fn(async () => {
      calls.push('list');
      return [notice('a')];
    }),
    accept: vi.fn(async (id) => void calls.push(`accept ${id}`)),
    decline: vi.fn(async (id) => void calls.push(`decline ${id}`)),
    markAllRead: vi.fn(async () => void calls.push('read')),
    markRead: vi.fn(async (ids) => void calls.push(`read ${ids.join(',')}`)),
    joined: vi.fn(async (ws) => void calls.push(`joined ${ws}`)),
    membersChanged: vi.fn(async () => void calls.push('members')),
  };
  return { calls, services: { ...base, ...overrides } };
}

let visibility: DocumentVisibilityState = 'visible';
const feeds: NotificationFeed[] = [];
const make = (s: FeedServices) => {
  const feed = new NotificationFeed('u1', 'u1@example.com', s);
  feeds.push(feed);
  return feed;
};
const setVisibility = (state: DocumentVisibilityState) => {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
};
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
});

afterEach(() => {
  feeds.splice(0).forEach((f) => f.destroy());
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('NotificationFeed refresh rules', () => {
  it('loads at once, then every 60 s while visible', async () => {
    const { calls, services: s } = services();
    const feed = make(s);
    await settle();
    expect(calls).toEqual(['list']);
    expect(feed.state.getSnapshot()).toMatchObject({ loaded: true, error: null, notices: [{ id: 'a' }] });
    await vi.advanceTimersByTimeAsync(POLL_MS * 2);
    expect(calls).toEqual(['list', 'list', 'list']);
  });

  it('focusing twice within 5 s loads once', async () => {
    const { calls, services: s } = services();
    make(s);
    await vi.advanceTimersByTimeAsync(FRESH_MS + 1);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(1000);
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(calls).toEqual(['list', 'list']);
  });

  it('a hidden page does not poll; becoming visible loads at once and then every 60 s', async () => {
    const { calls, services: s } = services();
    make(s);
    await settle();
    setVisibility('hidden');
    await vi.advanceTimersByTimeAsync(POLL_MS * 3);
    expect(calls).toEqual(['list']);
    setVisibility('visible');
    await settle();
    expect(calls).toEqual(['list', 'list']);
    await vi.advanceTimersByTimeAsync(POLL_MS);
    expect(calls).toEqual(['list', 'list', 'list']);
  });

  it('an unforced refresh joins a running load; a forced one runs once more after it', async () => {
    let release!: () => void;
    const { calls, services: s } = services({
      list: vi.fn(() => {
        calls.push('list');
        return new Promise<AppNotification[]>((resolve) => {
          release = () => resolve([notice('a')]);
        });
      }),
    });
    const feed = make(s);
    const joined = feed.refresh();
    const forced = feed.refresh(true);
    await settle();
    expect(calls).toEqual(['list']);
    release();
    await joined;
    await settle();
    release();
    await forced;
    // The creation load, joined by the unforced refresh; then the forced one's own.
    expect(calls).toEqual(['list', 'list']);
  });

  it('a failed load keeps the list and says so', async () => {
    let fail = false;
    const { services: s } = services({
      list: vi.fn(async () => {
        if (fail) throw new Error('offline');
        return [notice('a')];
      }),
    });
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const feed = make(s);
    await settle();
    fail = true;
    await feed.refresh(true);
    expect(feed.state.getSnapshot()).toMatchObject({ loaded: true, error: LOAD_FAILED, notices: [{ id: 'a' }] });
    expect(console.warn).toHaveBeenCalledWith('notifications: load failed', expect.any(Error));
  });

  it('accept answers the invitation, reloads the workspaces and forces a refresh', async () => {
    const { calls, services: s } = services();
    const feed = make(s);
    await settle();
    await expect(feed.accept(notice('a'))).resolves.toBe('ws000001');
    expect(calls).toEqual(['list', 'accept inv-a', 'joined ws000001', 'list']);
    await expect(feed.accept(notice('b', { subjectId: '' }))).resolves.toBeNull();
    await feed.decline(notice('c'));
    expect(calls.slice(4)).toEqual(['decline inv-c', 'list']);
  });

  it('mark all read changes the list before the request and sends nothing when all are read', async () => {
    const { calls, services: s } = services();
    const feed = make(s);
    await settle();
    const done = feed.markAllRead();
    expect(feed.state.getSnapshot().notices.every((n) => n.read)).toBe(true);
    await done;
    await feed.markAllRead();
    expect(calls.filter((c) => c === 'read')).toHaveLength(1);
  });

  it('an answered invitation stops counting as unread; a newcomer to a workspace reloads its members', async () => {
    let answer: AppNotification[] = [notice('a')];
    const { calls, services: s } = services({ list: vi.fn(async () => answer) });
    const feed = make(s);
    await settle();
    answer = [
      notice('a', { actionable: false, inviteStatus: 'accepted' }),
      notice('b', { actionable: false, inviteStatus: 'revoked' }),
      notice('c', { kind: 'invite_accepted', actionable: false, inviteStatus: 'accepted' }),
    ];
    await feed.refresh(true);
    expect(feed.state.getSnapshot().notices.map((n) => n.read)).toEqual([true, false, false]);
    expect(calls).toEqual(['read a', 'members']);
    await feed.refresh(true);
    expect(calls).toEqual(['read a', 'members', 'read a']);
  });

  it('a load that ends after destroy changes nothing', async () => {
    let release!: () => void;
    const { services: s } = services({
      list: vi.fn(() => new Promise<AppNotification[]>((resolve) => {
        release = () => resolve([notice('a')]);
      })),
    });
    const feed = make(s);
    feed.destroy();
    release();
    await settle();
    expect(feed.state.getSnapshot().loaded).toBe(false);
  });
});

describe('notice wording', () => {
  it.each([
    [{ actorName: 'Ann', actorEmail: 'ann@x.com' }, 'Ann'],
    [{ actorName: '', actorEmail: 'bob.b@x.com' }, 'bob.b'],
    [{ actorName: '', actorEmail: '' }, 'Someone'],
  ])('actor of %j is %s', (n, out) => expect(actorOf(n)).toBe(out));

  it.each([
    ['accepted', 'joined'], ['declined', 'declined'], ['revoked', 'withdrawn'], ['gone', 'expired'],
  ])('an answered invitation (%s) reads "%s"', (status, out) => {
    expect(outcomeOf({ kind: 'invite', actionable: false, inviteStatus: status })).toBe(out);
  });

  it('counts unread notices on the bell, "9+" above nine', () => {
    expect([0, 1, 9, 10].map(bellBadge)).toEqual([null, '1', '9', '9+']);
    expect(bellLabel(10)).toBe('Notifications, 10 unread');
    expect(bellLabel(0)).toBe('Notifications');
  });
});
