import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DeviceStore } from './deviceStore';
import { ProfileCache } from './profiles';
import { setServiceBaseUrl } from './protocol';
import type { DirectoryWorkspace } from './records';
import { setIdTokenGetter } from './token';
import { D1WorkspacesRepo, activeWorkspaceKey } from './workspacesRepo';

type Call = { method: string; path: string; body: unknown };

/** A tiny stand-in service: a list of workspaces and a log of calls. */
function fakeService(initial: DirectoryWorkspace[]) {
  const state = { workspaces: initial, calls: [] as Call[] };
  const fetchMock = vi.fn(async (url: string, init: RequestInit = {}) => {
    const u = new URL(url);
    const method = init.method ?? 'GET';
    const body = init.body ? JSON.parse(init.body as string) : null;
    state.calls.push({ method, path: u.pathname + u.search, body });
    if (method === 'GET' && u.pathname === '/v1/workspaces') {
      return new Response(JSON.stringify({ workspaces: state.workspaces }), { status: 200 });
    }
    if (method === 'POST' && u.pathname === '/v1/workspaces') {
      state.workspaces = [...state.workspaces, ws(body.id, [])];
    }
    return new Response('{}', { status: 200 });
  });
  vi.stubGlobal('fetch', fetchMock);
  return state;
}

function ws(id: string, members: Array<[string, string, string]>, invites: Array<[string, string, string]> = []): DirectoryWorkspace {
  return {
    id, name: id, domain: null, domain_join: 0, owner_uid: 'me', created_at: 1, vibe: null, role: 'owner',
    members: members.map(([uid, email, role]) => ({ uid, email, role: role as 'owner', added_at: 1 })),
    invites: invites.map(([id2, email, role]) => ({ id: id2, email, role: role as 'viewer', created_at: 1, invited_by: 'me' })),
  };
}

const calls = (state: { calls: Call[] }) =>
  state.calls.filter((c) => !(c.method === 'GET' && c.path === '/v1/workspaces') && c.path !== '/v1/session')
    .map((c) => `${c.method} ${c.path} ${c.body ? JSON.stringify(c.body) : ''}`.trim());

beforeEach(() => {
  setServiceBaseUrl('http://svc');
  setIdTokenGetter(async () => 'tok');
  localStorage.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('start-up', () => {
  it('gives a new user "My workspace" and makes it active', async () => {
    const state = fakeService([]);
    const repo = new D1WorkspacesRepo('me');
    await repo.whenReady;
    const [created] = state.workspaces;
    expect(state.calls.find((c) => c.method === 'POST' && c.path === '/v1/workspaces')?.body).toEqual({ id: created.id, name: 'My workspace' });
    expect(repo.activeId.getSnapshot()).toBe(created.id);
    expect(localStorage.getItem(activeWorkspaceKey('me'))).toBe(created.id);
    repo.destroy();
  });

  it('replaces a stored active workspace that the user has left', async () => {
    localStorage.setItem(activeWorkspaceKey('me'), 'gone');
    fakeService([ws('w1', []), ws('w2', [])]);
    const repo = new D1WorkspacesRepo('me');
    await repo.whenReady;
    expect(repo.activeId.getSnapshot()).toBe('w1');
    // An address naming a workspace the user is not in changes nothing.
    repo.setActive('gone');
    expect(repo.activeId.getSnapshot()).toBe('w1');
    repo.setActive('w2');
    expect(repo.activeId.getSnapshot()).toBe('w2');
    repo.destroy();
  });

  it('makes the first workspace only once the service has said there is none', async () => {
    const state = fakeService([ws('w1', [])]);
    const answer = state.workspaces;
    state.workspaces = null as unknown as DirectoryWorkspace[];
    const fetchMock = vi.mocked(fetch);
    const real = fetchMock.getMockImplementation()!;
    let failures = 2;
    fetchMock.mockImplementation(async (url, init) => {
      if (String(url).endsWith('/v1/workspaces') && !init?.method && failures-- > 0) throw new TypeError('Failed to fetch');
      state.workspaces = answer;
      return real(url as string, init);
    });
    const repo = new D1WorkspacesRepo('me');
    await repo.whenReady;
    expect(calls(state)).toEqual([]);
    expect(repo.activeId.getSnapshot()).toBe('w1');
    repo.destroy();
  });

  it('shows the last list known on the device while the service cannot be reached', async () => {
    const store = new DeviceStore('me-cached', (e) => { throw e; });
    fakeService([ws('w1', []), ws('w2', [])]);
    const online = new D1WorkspacesRepo('me-cached', null, store);
    await online.whenReady;
    online.destroy();
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    const offline = new D1WorkspacesRepo('me-cached', null, store);
    await offline.whenReady;
    expect(offline.workspaces.getSnapshot()?.map((w) => w.id)).toEqual(['w1', 'w2']);
    offline.destroy();
    store.close();
  });

  it('reloads on focus at most once per 30 s', async () => {
    const state = fakeService([ws('w1', [])]);
    const repo = new D1WorkspacesRepo('me');
    await repo.whenReady;
    const loads = () => state.calls.filter((c) => c.path === '/v1/workspaces' && c.method === 'GET').length;
    const before = loads();
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('focus'));
    await Promise.resolve();
    expect(loads()).toBe(before);
    repo.lastRefresh -= 30000;
    window.dispatchEvent(new Event('focus'));
    window.dispatchEvent(new Event('focus'));
    await vi.waitFor(() => expect(loads()).toBe(before + 1));
    await new Promise((r) => setTimeout(r, 10));
    expect(loads()).toBe(before + 1);
    repo.destroy();
  });
});

describe('member operations', () => {
  const members: Array<[string, string, string]> = [['me', 'me@x.io', 'owner'], ['u2', 'ann@x.io', 'editor']];
  const invites: Array<[string, string, string]> = [['i1', 'pen@x.io', 'viewer']];

  it.each([
    ['invite with capitals', (r: D1WorkspacesRepo) => r.invite('w1', 'New@X.io', 'editor'),
      ['POST /v1/invites {"wsId":"w1","email":"new@x.io","role":"editor"}']],
    ['role of a pending invitee', (r: D1WorkspacesRepo) => r.setRole('w1', 'pen@x.io', 'editor'),
      ['DELETE /v1/invites/i1', 'POST /v1/invites {"wsId":"w1","email":"pen@x.io","role":"editor"}']],
    ['pending invitee to owner', (r: D1WorkspacesRepo) => r.setRole('w1', 'pen@x.io', 'owner'), []],
    ['role of a member', (r: D1WorkspacesRepo) => r.setRole('w1', 'ann@x.io', 'viewer'),
      ['PATCH /v1/workspaces/w1/members/u2 {"role":"viewer"}']],
    ['transfer ownership', (r: D1WorkspacesRepo) => r.transferOwnership('w1', 'ann@x.io'),
      ['PATCH /v1/workspaces/w1/members/u2 {"role":"owner"}', 'PATCH /v1/workspaces/w1/members/me {"role":"editor"}']],
    ['transfer to a stranger', (r: D1WorkspacesRepo) => r.transferOwnership('w1', 'who@x.io'), []],
    ['remove an invitee', (r: D1WorkspacesRepo) => r.removeMember('w1', 'pen@x.io'), ['DELETE /v1/invites/i1']],
    ['resend', (r: D1WorkspacesRepo) => r.resendInvite('w1', 'pen@x.io'),
      ['DELETE /v1/invites/i1', 'POST /v1/invites {"wsId":"w1","email":"pen@x.io","role":"viewer"}']],
  ])('%s', async (_name, run, expected) => {
    const state = fakeService([ws('w1', members, invites)]);
    const repo = new D1WorkspacesRepo('me');
    await repo.whenReady;
    state.calls = [];
    await run(repo);
    expect(calls(state)).toEqual(expected);
    repo.destroy();
  });
});

describe('profiles', () => {
  it('looks up 250 unknown people in slices of 100, 100 and 50, one after the other', async () => {
    vi.useFakeTimers();
    const sizes: number[] = [];
    const fetchFn = vi.fn(async (url: string) => {
      const keys = [...new URL(url).searchParams.entries()].map(([k, v]) => `${k}:${v}`);
      sizes.push(keys.length);
      return new Response(JSON.stringify({ profiles: Object.fromEntries(keys.map((k) => [k, null])) }));
    }) as unknown as typeof fetch;
    const cache = new ProfileCache(null, fetchFn);
    for (let i = 0; i < 250; i++) cache.profileStore({ uid: `u${i}` });
    await vi.advanceTimersByTimeAsync(0);
    await vi.advanceTimersByTimeAsync(0);
    expect(sizes).toEqual([100, 100, 50]);
  });

  it('asks again for a profile learnt 7 hours ago but not for one learnt 5 hours ago', async () => {
    vi.useFakeTimers();
    const now = Date.now();
    const storage = new Map<string, string>();
    storage.set('scribbix:profiles:v1', JSON.stringify({
      'email:old@x.io': { profile: { email: 'old@x.io', name: 'Old', photoURL: null, uid: null }, at: now - 7 * 3600e3 },
      'email:new@x.io': { profile: { email: 'new@x.io', name: 'New', photoURL: null, uid: null }, at: now - 5 * 3600e3 },
      'email:bad@x.io': { profile: 'nonsense', at: now },
    }));
    const fakeStorage = { getItem: (k: string) => storage.get(k) ?? null, setItem: (k: string, v: string) => storage.set(k, v), removeItem: (k: string) => storage.delete(k) } as unknown as Storage;
    const asked: string[] = [];
    const fetchFn = vi.fn(async (url: string) => {
      asked.push(...new URL(url).searchParams.getAll('email'));
      return new Response(JSON.stringify({ profiles: { 'email:old@x.io': { email: 'old@x.io', name: 'Olga', photoUrl: 'p.png', uid: 'u9' } } }));
    }) as unknown as typeof fetch;
    const cache = new ProfileCache(fakeStorage, fetchFn);
    const old = cache.profileStore('Old@X.io ');
    expect(cache.profileStore('new@x.io').getSnapshot()?.name).toBe('New');
    expect(cache.profileStore('bad@x.io').getSnapshot()).toBeNull();
    await vi.advanceTimersByTimeAsync(0);
    expect(asked.sort()).toEqual(['bad@x.io', 'old@x.io']);
    await vi.waitFor(() => expect(old.getSnapshot()?.name).toBe('Olga'));
    expect(old.getSnapshot()).toEqual({ email: 'old@x.io', name: 'Olga', photoURL: 'p.png', uid: 'u9' });
    await vi.advanceTimersByTimeAsync(0);
    expect(JSON.parse(storage.get('scribbix:profiles:v1')!)['email:old@x.io'].profile.name).toBe('Olga');
  });
});

describe('the active workspace\'s look', () => {
  it('follows the active workspace and its vibe, and clears on sign-out', async () => {
    const { activeWorkspaceLook, getWorkspacesRepo, setSyncAccount } = await import('./repos');
    const state = fakeService([{ ...ws('w1', []), vibe: '{"v":1,"preset":"paper"}' }, ws('w2', [])]);
    setSyncAccount({ uid: 'me', email: 'me@x.io' });
    const repo = getWorkspacesRepo({ uid: 'me', email: 'me@x.io' });
    await repo.whenReady;
    expect(activeWorkspaceLook.getSnapshot()).toEqual({ id: 'w1', vibe: { v: 1, preset: 'paper' } });
    const before = activeWorkspaceLook.getSnapshot();
    await repo.refresh();
    expect(activeWorkspaceLook.getSnapshot()).toBe(before);
    repo.applyRemoteVibe('w1', null);
    expect(activeWorkspaceLook.getSnapshot()).toEqual({ id: 'w1', vibe: null });
    repo.setActive('w2');
    expect(activeWorkspaceLook.getSnapshot()?.id).toBe('w2');
    setSyncAccount(null);
    expect(activeWorkspaceLook.getSnapshot()).toBeNull();
    void state;
  });
});
