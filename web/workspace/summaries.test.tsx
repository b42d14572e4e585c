import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import type { NotesRepo } from '../sync/notesRepo';
import type { Derived } from '../sync/summaries';
import { useSummariesAfterChanges } from './summaries';

const watch = (doc: Y.Doc) => doc.getMap<Y.Map<unknown>>('items');
const derive = (doc: Y.Doc) => ({ title: `${watch(doc).size} items` }) as unknown as Derived;

function Probe({ repo, doc, enabled }: { repo: NotesRepo; doc: Y.Doc; enabled: boolean }) {
  useSummariesAfterChanges({ repo, noteId: 'n1', doc, enabled, watch, derive, delayMs: 5000 });
  return null;
}

async function mount(enabled = true) {
  const doc = new Y.Doc();
  const setDerived = vi.fn(async () => {});
  const repo = { setDerived } as unknown as NotesRepo;
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(createElement(Probe, { repo, doc, enabled })));
  return { doc, setDerived, unmount: () => act(async () => root.unmount()) };
}

const add = (doc: Y.Doc, key: string) => {
  const item = new Y.Map<unknown>();
  watch(doc).set(key, item);
  return item;
};

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('summaries after changes', () => {
  it('hands them over once, 5 s after the last of a burst of changes, nested ones included', async () => {
    const { doc, setDerived, unmount } = await mount();
    const first = add(doc, 'a');
    vi.advanceTimersByTime(4000);
    first.set('title', 'milk');
    vi.advanceTimersByTime(4999);
    expect(setDerived).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(setDerived).toHaveBeenCalledTimes(1);
    expect(setDerived).toHaveBeenCalledWith('n1', { title: '1 items' });
    await unmount();
    expect(setDerived).toHaveBeenCalledTimes(1);
  });

  it('hands a pending change over at once when the view goes', async () => {
    const { doc, setDerived, unmount } = await mount();
    add(doc, 'a');
    add(doc, 'b');
    await unmount();
    expect(setDerived).toHaveBeenCalledWith('n1', { title: '2 items' });
    add(doc, 'c');
    vi.advanceTimersByTime(10_000);
    expect(setDerived).toHaveBeenCalledTimes(1);
  });

  it('hands nothing over when not enabled (a reader\'s copy)', async () => {
    const { doc, setDerived, unmount } = await mount(false);
    add(doc, 'a');
    vi.advanceTimersByTime(10_000);
    await unmount();
    expect(setDerived).not.toHaveBeenCalled();
  });
});
