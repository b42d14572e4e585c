import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, test, vi } from 'vitest';
import type { AppNotification } from '../sync/records';
import type { FeedState, NotificationFeed } from './feed';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.mock('../sync/hooks', async (original) => ({ ...(await original<object>()), useProfile: () => null }));
const { NoticeList } = await import('./NotificationsBell');

let root: Root | null = null;
const host = document.createElement('div');
document.body.appendChild(host);

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

async function show(state: FeedState, feed: Partial<NotificationFeed> | null = null) {
  root = createRoot(host);
  await act(async () => root!.render(<MemoryRouter><NoticeList state={state} feed={feed as NotificationFeed} /></MemoryRouter>));
  return host.textContent ?? '';
}

const notice = (extra: Partial<AppNotification>): AppNotification => ({
  id: 'n1', kind: 'invite', read: true, createdAt: Date.now(), actorName: '', actorEmail: '', wsId: 'w', wsName: '',
  subjectId: 's1', actionable: false, inviteRole: 'viewer', inviteStatus: 'revoked', ...extra,
});

describe('notifications panel', () => {
  test.each([
    [{ notices: [], loaded: false, error: null }, 'Loading…'],
    [{ notices: [], loaded: true, error: "Couldn't load notifications" }, "Couldn't load notifications"],
    [{ notices: [], loaded: true, error: null }, 'Nothing yet. Invitations land here.'],
  ] as const)('%j reads %s', async (state, text) => {
    expect(await show({ ...state, notices: [] })).toBe(text);
  });

  test('a failed reload keeps the rows under its own line', async () => {
    const text = await show({ notices: [notice({})], loaded: true, error: "Couldn't load notifications" });
    expect(text).toContain("Couldn't load notifications — showing what we have.");
    expect(text).toContain('Someone invited you to a workspace');
  });

  test('a withdrawn invitation shows its outcome and no buttons', async () => {
    const text = await show({ notices: [notice({ actorEmail: 'dee.d@x.com' })], loaded: true, error: null });
    expect(text).toContain('dee.d invited you to a workspace');
    expect(text).toContain('now · withdrawn');
    expect(host.querySelectorAll('button')).toHaveLength(0);
  });

  test('an open invitation offers its role; a failed accept shows why in the row and leaves it as it was', async () => {
    const accept = vi.fn(async () => {
      throw new Error("That's no longer there");
    });
    await show({ notices: [notice({ actionable: true, inviteStatus: 'pending', actorName: 'Ann', wsName: 'Team', read: false })], loaded: true, error: null },
      { accept } as Partial<NotificationFeed>);
    expect(host.textContent).toContain('Ann invited you to Team');
    expect(host.textContent).toContain('now · viewer');
    const acceptButton = [...host.querySelectorAll('button')].find((b) => b.textContent === 'Accept')!;
    await act(async () => acceptButton.click());
    expect(accept).toHaveBeenCalledTimes(1);
    expect(host.querySelector('[role="alert"]')?.textContent).toBe("That's no longer there");
    expect([...host.querySelectorAll('button')].map((b) => [b.textContent, b.disabled])).toEqual([['Accept', false], ['Decline', false]]);
  });
});
