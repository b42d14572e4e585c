import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { NoteMeta, Role } from '../sync/records';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const toastError = vi.fn();
vi.mock('sonner', () => ({ toast: { error: (...args: unknown[]) => toastError(...args) }, Toaster: () => null }));
let note: NoteMeta;
vi.mock('../sync/hooks', async (original) => ({
  ...(await original<object>()),
  useNote: () => note,
  useActiveWorkspace: () => ({ id: 'ws000001', name: 'Team', members: {} }),
}));
const setPublic = vi.fn<(id: string, on: boolean) => Promise<void>>();
vi.mock('../sync/repos', async (original) => ({ ...(await original<object>()), useNotesRepo: () => ({ publish: { setPublic } }) }));
const { ShareButton, PUBLISH_FAILED } = await import('./SharePopover');

let root: Root | null = null;
const host = document.createElement('div');
document.body.appendChild(host);

const make = (role: Role, isPublic: boolean): NoteMeta => ({
  id: 'note000000000001', workspaceId: 'ws000001', ownerUid: 'u', ownerEmail: '', title: 'T', folderId: '', type: 'text',
  createdAt: 0, updatedAt: 0, preview: '', searchText: '', hasContent: false, role, public: isPublic,
});

beforeEach(() => {
  toastError.mockClear();
  setPublic.mockReset();
});
afterEach(async () => {
  await act(async () => root?.unmount());
  root = null;
});

async function open(role: Role, isPublic: boolean) {
  note = make(role, isPublic);
  root = createRoot(host);
  await act(async () => root!.render(<MemoryRouter><ShareButton noteId={note.id} /></MemoryRouter>));
  await act(async () => host.querySelector<HTMLButtonElement>('[aria-label="Share"]')!.click());
  return document.querySelector('[data-share-popover]')!;
}

describe('share popover', () => {
  test('a refused publish shows the toast and the switch follows the record again', async () => {
    setPublic.mockRejectedValue(new Error('HTTP 403'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const popover = await open('owner', false);
    const toggle = popover.querySelector<HTMLButtonElement>('[role="switch"][aria-label="Publish to web"]')!;
    await act(async () => toggle.click());
    expect(setPublic.mock.calls).toEqual([['note000000000001', true]]);
    expect(toastError).toHaveBeenCalledWith(PUBLISH_FAILED);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    expect(popover.textContent).not.toContain('public · fresh on every open');
  });

  test.each([
    ['a viewer of a published note sees its public link but no switch', 'viewer', true, true, false],
    ['a viewer of an unpublished note sees only the first two sections', 'viewer', false, false, false],
    ['the owner of an unpublished note has the switch', 'owner', false, true, true],
  ] as const)('%s', async (_, role, isPublic, publishSection, hasSwitch) => {
    const popover = await open(role, isPublic);
    expect(popover.textContent).toContain('Everyone in Team — 0 members.');
    expect(popover.textContent!.includes('Publish to web')).toBe(publishSection);
    expect(popover.textContent!.includes('public · fresh on every open')).toBe(isPublic);
    expect(popover.querySelectorAll('[role="switch"]').length).toBe(hasSwitch ? 1 : 0);
  });
});
