// The people a mention can name: the active members of the active workspace,
// with what the profile cache knows of each.
import { useEffect, useMemo, useReducer } from 'react';
import { useActiveWorkspace, useWorkspaceMembers } from '../../../sync/hooks';
import { isProfileLoading, profileCache, profileStore } from '../../../sync/profiles';
import { syncAccount } from '../../../sync/repos';
import { useStore } from '../../../sync/store';
import { filterPeople, type PersonChoice } from '../../menus/references';

export function usePeople(query: string): PersonChoice[] {
  const members = useWorkspaceMembers(useActiveWorkspace());
  const selfEmail = (useStore(syncAccount)?.email ?? '').toLowerCase();
  const emails = useMemo(() => members.map((m) => m.email), [members]);
  const stores = useMemo(() => emails.map((email) => profileStore(email)), [emails]);
  // A profile arriving (or a lookup ending with none) redraws the list.
  const [version, redraw] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const offs = [...stores.map((s) => s.subscribe(redraw)), profileCache().lookupsDone.subscribe(redraw)];
    return () => offs.forEach((off) => off());
  }, [stores]);
  return useMemo(() => {
    const byEmail = new Map(emails.map((email, i) => [email, stores[i]]));
    return filterPeople(members, (email) => ({
      name: byEmail.get(email)?.getSnapshot()?.name ?? null,
      self: email.toLowerCase() === selfEmail,
      loading: isProfileLoading(email),
    }), query);
    // `version` stands for every profile store read above.
  }, [members, emails, stores, selfEmail, query, version]);
}
