import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { reportDocFull, reportSetAside, reportStorageFailure, resetSyncStatusForTests } from '../sync/status';
import { NOTE_FULL_TEXT, NoteFullNotice, STORAGE_TROUBLE_TEXT, SyncNotices } from './SyncNotices';

vi.mock('../ui/toaster', () => ({ toast: { error: vi.fn() } }));
const { toast } = await import('../ui/toaster');

afterEach(() => resetSyncStatusForTests());

async function render(node: ReturnType<typeof createElement>) {
  const host = document.createElement('div');
  const root = createRoot(host);
  await act(async () => root.render(node));
  return { host, unmount: () => act(async () => root.unmount()) };
}

describe('sync notices', () => {
  it('keeps the storage warning up once storage failed, and reports each refused change', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { host, unmount } = await render(createElement(SyncNotices));
    expect(host.textContent).toBe('');
    await act(async () => reportStorageFailure('pending queue', new Error('QuotaExceededError')));
    expect(host.textContent).toBe(STORAGE_TROUBLE_TEXT);
    await act(async () => reportSetAside());
    expect(toast.error).toHaveBeenCalledTimes(1);
    await unmount();
  });

  it('tells in place that a note is full, and only for that note', async () => {
    const { host, unmount } = await render(createElement('div', null,
      createElement(NoteFullNotice, { noteId: 'full', key: 'a' }), createElement(NoteFullNotice, { noteId: 'other', key: 'b' })));
    await act(async () => reportDocFull('full', true));
    expect(host.textContent).toBe(NOTE_FULL_TEXT);
    await act(async () => reportDocFull('full', false));
    expect(host.textContent).toBe('');
    await unmount();
  });
});
