// What is known of people (names and photos for avatars): a page-wide cache
// persisted in local storage, filled by batched lookups and by what workspace
// member lists already tell.
import { serviceBaseUrl } from './protocol';
import { profileKeyForEmail, profileKeyForUid, type Profile } from './records';
import { WritableStore } from './store';
import { getIdToken } from './token';

export const PROFILES_KEY = 'scribbix:profiles:v1';
const MAX_ENTRIES = 500;
const FRESH_MS = 21600000;
const RETRY_MS = 30000;
const SLICE = 100;

interface Entry {
  profile: Profile | null;
  at: number;
}

export type Who = string | { uid?: string | null; email?: string | null };

export function profileKeyOf(who: Who): string {
  if (typeof who === 'string') return profileKeyForEmail(who);
  if (who.uid) return profileKeyForUid(who.uid);
  return profileKeyForEmail(who.email ?? '');
}

export class ProfileCache {
  private entries = new Map<string, Entry>();
  private stores = new Map<string, WritableStore<Profile | null>>();
  private due = new Set<string>();
  private inFlight = new Set<string>();
  private attempts = new Map<string, number>();
  private gatherScheduled = false;
  private persistScheduled = false;
  /** Bumped whenever a lookup ends, whether it found anyone or not. */
  readonly lookupsDone = new WritableStore(0);

  constructor(
    private readonly storage: Storage | null = typeof localStorage !== 'undefined' ? localStorage : null,
    private readonly fetchFn: typeof fetch = (...args) => fetch(...args),
  ) {
    this.read();
  }

  private read(): void {
    try {
      const raw = this.storage?.getItem(PROFILES_KEY);
      if (!raw) return;
      const parsed = JSON.parse(raw) as Record<string, unknown>;
      if (!parsed || typeof parsed !== 'object') return;
      for (const [key, value] of Object.entries(parsed)) {
        const entry = value as Partial<Entry> | null;
        if (!entry || typeof entry.at !== 'number') continue;
        if (entry.profile !== null && typeof entry.profile !== 'object') continue;
        this.entries.set(key, { profile: entry.profile ?? null, at: entry.at });
      }
    } catch {
      // Unreadable cache: start empty.
    }
  }

  private schedulePersist(): void {
    if (this.persistScheduled) return;
    this.persistScheduled = true;
    setTimeout(() => {
      this.persistScheduled = false;
      // Oldest first: Map keeps insertion order and every store re-inserts.
      while (this.entries.size > MAX_ENTRIES) this.entries.delete(this.entries.keys().next().value!);
      try {
        this.storage?.setItem(PROFILES_KEY, JSON.stringify(Object.fromEntries(this.entries)));
      } catch {
        // A full quota only costs the cache.
      }
    }, 0);
  }

  private put(key: string, profile: Profile | null): void {
    this.entries.delete(key);
    this.entries.set(key, { profile, at: Date.now() });
    this.stores.get(key)?.set(profile);
    this.schedulePersist();
  }

  /** The observable for a person, starting a lookup when one is due. */
  profileStore(who: Who): WritableStore<Profile | null> {
    const key = profileKeyOf(who);
    let store = this.stores.get(key);
    if (!store) {
      store = new WritableStore<Profile | null>(this.entries.get(key)?.profile ?? null);
      this.stores.set(key, store);
    }
    if (key !== 'email:' && this.isDue(key)) {
      this.due.add(key);
      this.scheduleGather();
    }
    return store;
  }

  private isDue(key: string, now = Date.now()): boolean {
    const entry = this.entries.get(key);
    if (entry && now - entry.at < FRESH_MS) return false;
    if (this.inFlight.has(key)) return false;
    const tried = this.attempts.get(key);
    return tried === undefined || now - tried >= RETRY_MS;
  }

  private scheduleGather(): void {
    if (this.gatherScheduled) return;
    this.gatherScheduled = true;
    setTimeout(() => {
      this.gatherScheduled = false;
      const keys = [...this.due].filter((k) => this.isDue(k));
      this.due.clear();
      if (keys.length) void this.lookup(keys);
    }, 0);
  }

  private async lookup(keys: string[]): Promise<void> {
    for (const k of keys) this.inFlight.add(k);
    try {
      for (let i = 0; i < keys.length; i += SLICE) {
        if (!(await this.lookupSlice(keys.slice(i, i + SLICE)))) break;
      }
    } catch {
      // Lookups never fail visibly.
    } finally {
      for (const k of keys) this.inFlight.delete(k);
      this.lookupsDone.set(this.lookupsDone.getSnapshot() + 1);
    }
  }

  /** True while nothing is known of the person and a lookup is due or under way. */
  isLoading(who: Who): boolean {
    const key = profileKeyOf(who);
    return !this.entries.has(key) && (this.due.has(key) || this.inFlight.has(key));
  }

  private async lookupSlice(keys: string[]): Promise<boolean> {
    const now = Date.now();
    for (const k of keys) this.attempts.set(k, now);
    const token = await getIdToken(false);
    if (!token) return false;
    const params = new URLSearchParams();
    for (const k of keys) {
      if (k.startsWith('uid:')) params.append('uid', k.slice(4));
      else params.append('email', k.slice(6));
    }
    const res = await this.fetchFn(`${serviceBaseUrl()}/v1/users?${params}`, {
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
    });
    if (!res.ok) return false;
    const body = (await res.json()) as { profiles?: Record<string, unknown> };
    if (!body?.profiles || typeof body.profiles !== 'object') return false;
    for (const k of keys) {
      if (!(k in body.profiles)) continue;
      this.attempts.delete(k);
      const p = body.profiles[k] as { email?: string; name?: string | null; photoUrl?: string | null; uid?: string | null } | null;
      this.put(k, p ? {
        email: (p.email ?? '').toLowerCase(),
        name: p.name ? p.name : null,
        photoURL: p.photoUrl ?? null,
        uid: p.uid ?? null,
      } : null);
    }
    return true;
  }

  /** Takes what is already known of people; entries without name or photo teach nothing. */
  seed(list: Array<{ uid?: string | null; email?: string | null; name?: string | null; photoURL?: string | null }>): void {
    for (const person of list) {
      if (!person.name && !person.photoURL) continue;
      const email = (person.email ?? '').trim().toLowerCase();
      const profile: Profile = { email, name: person.name || null, photoURL: person.photoURL || null, uid: person.uid || null };
      const keys = [email ? profileKeyForEmail(email) : null, person.uid ? profileKeyForUid(person.uid) : null];
      for (const key of keys) {
        if (!key) continue;
        this.due.delete(key);
        this.attempts.delete(key);
        this.put(key, profile);
      }
    }
  }

  clear(): void {
    this.entries.clear();
    this.due.clear();
    this.attempts.clear();
    for (const store of this.stores.values()) store.set(null);
    try {
      this.storage?.removeItem(PROFILES_KEY);
    } catch {
      // Nothing to remove.
    }
  }
}

let cache: ProfileCache | null = null;
export const profileCache = () => (cache ??= new ProfileCache());
export const profileStore = (who: Who) => profileCache().profileStore(who);
export const isProfileLoading = (who: Who) => profileCache().isLoading(who);
export const seedProfiles = (list: Parameters<ProfileCache['seed']>[0]) => profileCache().seed(list);
export const clearProfileCache = () => profileCache().clear();

/** After every sign-in: what the account tells of the user goes into the cache; nothing is sent. */
export async function upsertMyProfile(account: { uid: string; email: string; name: string; photoURL: string | null }): Promise<void> {
  seedProfiles([{ uid: account.uid, email: account.email, name: account.name, photoURL: account.photoURL }]);
}
