import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { WorkspaceDirectory, applyDelta, type DirectoryState } from './directory';
import type { DirectoryNote } from './records';
import { FakeSocket } from './testing';

const note = (id: string, updatedAt: number, over: Partial<DirectoryNote> = {}): DirectoryNote => ({
  id, folderId: null, title: id, kind: 'note', ord: 0, status: 'active', preview: '', hasContent: false,
  createdBy: 'u', createdAt: 0, updatedAt, ...over,
});

describe('applyDelta', () => {
  const start: DirectoryState = {
    notes: [note('a', 3), note('b', 2)],
    folders: [{ id: 'f2', parentId: null, name: 'two', ord: 2 }],
    loaded: false,
  };

  it('inserts, replaces and orders by recency and folder order', () => {
    const next = applyDelta(start, {
      notes: [note('c', 9), note('b', 1, { title: 'B' })],
      folders: [{ id: 'f1', parentId: null, name: 'one', ord: 1 }],
    });
    expect(next.notes.map((n) => n.id)).toEqual(['c', 'a', 'b']);
    expect(next.notes[2].title).toBe('B');
    expect(next.folders.map((f) => f.id)).toEqual(['f1', 'f2']);
    expect(next.loaded).toBe(true);
  });

  it('applies removals after insertions, and tolerates absent fields', () => {
    const next = applyDelta(start, { notes: [note('a', 5)], removedNotes: ['a'], removedFolders: ['f2'] });
    expect(next.notes.map((n) => n.id)).toEqual(['b']);
    expect(next.folders).toEqual([]);
    expect(applyDelta(start, {}).notes).toHaveLength(2);
  });
});

describe('WorkspaceDirectory', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    FakeSocket.made = [];
  });
  afterEach(() => vi.useRealTimers());

  const make = () => new WorkspaceDirectory('https://svc', 'w1', async () => 'tok', (url) => new FakeSocket(url));

  it('keeps operations made offline in flight and re-sends them after every reconnection until answered', async () => {
    const dir = make();
    dir.send({ kind: 'note.rename', noteId: 'a', title: 'x' }, (s) => ({ ...s, notes: [note('a', 1)] }));
    expect(dir.getSnapshot().notes).toHaveLength(1);
    await dir.connect();
    const first = FakeSocket.made[0];
    expect(first.url).toBe('wss://svc/v1/workspace/w1/socket?token=tok');
    dir.send({ kind: 'note.purge', noteId: 'b' });
    first.open();
    const sent = first.sent.map((s) => JSON.parse(s as string));
    expect(sent.map((m) => m.op.kind)).toEqual(['note.rename', 'note.purge']);
    const [renameId] = sent.map((m) => m.opId);

    first.serverClose(1006);
    await vi.advanceTimersByTimeAsync(300);
    const second = FakeSocket.made[1];
    second.open();
    const resent = second.sent.map((s) => JSON.parse(s as string));
    expect(resent.map((m) => m.op.kind)).toEqual(['note.rename', 'note.purge']);
    expect(resent[0].opId).toBe(renameId);

    second.receive(JSON.stringify({ t: 'ack', opId: renameId }));
    second.receive(JSON.stringify({ t: 'err', opId: resent[1].opId }));
    expect(dir.pendingOps).toEqual([]);
    dir.destroy();
    expect(second.closedWith).toEqual({ code: 1000, reason: 'client' });
  });

  it('takes snapshots whole, passes the look on, and ignores noise', async () => {
    const dir = make();
    const onWsMeta = vi.fn();
    dir.onWsMeta = onWsMeta;
    const listener = vi.fn();
    dir.subscribe(listener);
    await dir.connect();
    const socket = FakeSocket.made[0];
    socket.open();
    socket.receive('not json');
    socket.receive('pong');
    socket.receive(JSON.stringify({ t: 'snapshot', notes: [note('z', 1)], folders: [] }));
    socket.receive(JSON.stringify({ t: 'wsMeta', vibe: '{"v":1,"preset":"paper"}' }));
    expect(dir.getSnapshot()).toMatchObject({ loaded: true, notes: [{ id: 'z' }] });
    expect(onWsMeta).toHaveBeenCalledWith('{"v":1,"preset":"paper"}');
    expect(listener).toHaveBeenCalledTimes(1);
    dir.destroy();
  });
});
