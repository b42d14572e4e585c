// The views' reader of the signed-in account's feed.
import { useMemo } from 'react';
import { syncAccount } from '../sync/repos';
import { WritableStore, useStore } from '../sync/store';
import { feedFor, type FeedState, type NotificationFeed } from './feed';

// Nobody signed in: an empty, loaded feed.
const SIGNED_OUT = new WritableStore<FeedState>({ notices: [], loaded: true, error: null });

export function useNotificationFeed(): { feed: NotificationFeed | null; state: FeedState } {
  const account = useStore(syncAccount);
  const feed = useMemo(() => feedFor(account), [account]);
  const state = useStore(feed?.state ?? SIGNED_OUT);
  return { feed, state };
}
