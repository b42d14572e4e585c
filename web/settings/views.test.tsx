import { act, useState, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { Role, Workspace } from '../sync/records';
import type { VibeRecord } from '../sync/vibe';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const repo = {
  setVibe: vi.fn<(wsId: string, vibe: VibeRecord | null) => Promise<void>>(),
  remove: vi.fn(async () => {}),
  rename: vi.fn(async () => {}),
  workspaces: { getSnapshot: () => [] },
};
vi.mock('../sync/repos', async (original) => ({ ...(await original<object>()), useWorkspacesRepo: () => repo }));
vi.mock('../sync/hooks', async (original) => ({ ...(await original<object>()), useProfile: () => null }));

const { ThemeProvider } = await import('../frame/theme/ThemeProvider');
const { WS_VIBE_CACHE_KEY } = await import('../frame/theme/tables');
const { VibeSection } = await import('./VibeSection');
const { TeamsSection } = await import('./TeamsSection');
const { WorkspaceSection } = await import('./WorkspaceSettings');
const { useRadioGroupNav } = await import('./SettingsShell');

let root: Root | null = null;
let host: HTMLDivElement;

beforeEach(() => {
  localStorage.clear();
  repo.setVibe.mockReset();
  host = document.createElement('div');
  document.body.appendChild(host);
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
  host.remove();
  document.body.innerHTML = '';
});

async function render(node: ReactNode) {
  root = createRoot(host);
  await act(async () => root!.render(<MemoryRouter><ThemeProvider>{node}</ThemeProvider></MemoryRouter>));
}

const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const click = (node: Element | null) => act(async () => { (node as HTMLElement).click(); });

/** Types into a controlled field the way React sees typing. */
async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

function workspace(vibe: VibeRecord | null, members: Array<[string, Role, 'active' | 'pending']> = [['ann@x.com', 'owner', 'active']]): Workspace {
  return {
    id: 'ws000001', name: 'Team', domain: null, initials: 'TE', logoURL: null, domainJoin: false,
    members: Object.fromEntries(members.map(([email, role, status]) => [email, {
      email, role, status, uid: status === 'active' ? `uid-${email}` : null, invitedAt: 0, invitedBy: null,
    }])),
    ownerUids: [], creatorUid: 'uid-ann@x.com', createdAt: 0, vibe, role: 'owner',
  };
}

describe('vibe editor', () => {
  const paper: VibeRecord = { v: 1, preset: 'paper' };

  test('sliding the hue only previews; releasing it writes once', async () => {
    repo.setVibe.mockResolvedValue(undefined);
    await render(<VibeSection ws={workspace({ v: 1, preset: 'paper', tune: { accent: { h: 40 } } })} />);
    const slider = byLabel('Accent hue') as HTMLInputElement;
    for (const h of ['90', '120', '150']) await type(slider, h);
    expect(repo.setVibe).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem(WS_VIBE_CACHE_KEY)!).vibe.tune.accent).toEqual({ h: 150 });
    expect(document.body.textContent).toContain('hue 150° — release to save');
    await act(async () => { slider.dispatchEvent(new Event('pointerup', { bubbles: true })); });
    expect(repo.setVibe.mock.calls).toEqual([['ws000001', { v: 1, preset: 'paper', tune: { accent: { h: 150 } } }]]);
  });

  test('a refused write restores the look and shows why under the tiles', async () => {
    repo.setVibe.mockRejectedValue(new Error("You don't have permission to do that"));
    await render(<VibeSection ws={workspace(paper)} />);
    await click(byLabel('Cyber'));
    expect(repo.setVibe.mock.calls).toEqual([['ws000001', { v: 1, preset: 'cyber' }]]);
    expect(JSON.parse(localStorage.getItem(WS_VIBE_CACHE_KEY)!)).toEqual({ ws: 'ws000001', vibe: paper });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("You don't have permission to do that");
    expect(byLabel('Paper')?.getAttribute('aria-checked')).toBe('true');
  });

  test('"Default" for the only tuned key stores the vibe without a tune', async () => {
    repo.setVibe.mockResolvedValue(undefined);
    await render(<VibeSection ws={workspace({ v: 1, preset: 'zen', tune: { radius: 8 } })} />);
    const corners = document.querySelector('[aria-label="Corner radius"]')!;
    await click([...corners.querySelectorAll('button')].find((b) => b.textContent === 'Default')!);
    expect(repo.setVibe.mock.calls).toEqual([['ws000001', { v: 1, preset: 'zen' }]]);
  });
});

describe('member list', () => {
  test.each([
    ['the only active owner has no menu', [['ann@x.com', 'owner', 'active'], ['bob@x.com', 'editor', 'active']], ['bob@x.com']],
    ['with two owners each has one', [['ann@x.com', 'owner', 'active'], ['bob@x.com', 'owner', 'active'], ['cy@x.com', 'viewer', 'pending']],
      ['ann@x.com', 'bob@x.com', 'cy@x.com']],
  ] as const)('%s', async (_, members, withMenu) => {
    await render(<TeamsSection ws={workspace(null, members.map((m) => [...m]) as Array<[string, Role, 'active' | 'pending']>)} />);
    const menus = [...document.querySelectorAll('[aria-label^="Change role or remove "]')]
      .map((b) => b.getAttribute('aria-label')!.replace('Change role or remove ', ''));
    expect(menus).toEqual(withMenu);
  });

  test('an address without a dot after its "@" is refused in place', async () => {
    await render(<TeamsSection ws={workspace(null)} />);
    await type(byLabel('Invite by email') as HTMLInputElement, 'bob@example');
    await act(async () => { document.querySelector('form')!.requestSubmit(); });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("That doesn't look like an email address");
  });
});

describe('delete confirmation', () => {
  test.each([
    ['Team ', true],
    ['Team', true],
    ['team', false],
    ['Tea', false],
  ])('typing %j enables "Delete workspace": %s', async (typed, enabled) => {
    await render(<WorkspaceSection ws={workspace(null)} />);
    await click([...document.querySelectorAll('button')].find((b) => b.textContent === 'Delete')!);
    await type(document.querySelector<HTMLInputElement>('input[placeholder="Team"]')!, typed);
    const button = [...document.querySelectorAll('button')].find((b) => b.textContent === 'Delete workspace')!;
    expect(button.disabled).toBe(!enabled);
  });
});

describe('useRadioGroupNav', () => {
  function Group() {
    const [current, choose] = useState('b');
    const item = useRadioGroupNav(['a', 'b', 'c'], current, choose);
    return <div role="radiogroup">{['a', 'b', 'c'].map((id) => <button key={id} type="button" id={id} {...item(id)}>{id}</button>)}</div>;
  }
  const key = (id: string, k: string) => act(async () => {
    document.getElementById(id)!.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true }));
  });
  const checked = () => [...document.querySelectorAll('[aria-checked="true"]')].map((n) => n.id);
  const tabbable = () => [...document.querySelectorAll('[tabindex="0"]')].map((n) => n.id);

  test('only the chosen radio is in the tab order; arrows choose and focus the neighbour, wrapping round', async () => {
    await render(<Group />);
    expect(tabbable()).toEqual(['b']);
    for (const [from, k, to] of [['b', 'ArrowRight', 'c'], ['c', 'ArrowDown', 'a'], ['a', 'ArrowLeft', 'c'], ['c', 'ArrowUp', 'b']]) {
      await key(from, k);
      expect([checked(), tabbable(), document.activeElement?.id]).toEqual([[to], [to], to]);
    }
  });
});
