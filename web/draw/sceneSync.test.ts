import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { elementsMap, writeSceneToDoc, type DrawElement } from './scene';
import { SceneSync, type SceneBoard } from './sceneSync';

const rect = (id: string, version = 1, versionNonce = 1, over: Partial<DrawElement> = {}): DrawElement =>
  ({ id, type: 'rectangle', width: 10, height: 10, version, versionNonce, isDeleted: false, index: `a${id}`, ...over });

/** The whiteboard's rule: the higher version wins, equal versions go to the lower nonce. */
function reconcile(local: readonly DrawElement[], remote: readonly DrawElement[]): DrawElement[] {
  const byId = new Map(local.map((e) => [e.id, e]));
  for (const r of remote) {
    const l = byId.get(r.id);
    const keepLocal = l && (l.version! > r.version! || (l.version === r.version && l.versionNonce! < r.versionNonce!));
    if (!keepLocal) byId.set(r.id, r);
  }
  return [...byId.values()].sort((a, b) => String(a.index).localeCompare(String(b.index)));
}

class FakeBoard implements SceneBoard {
  elements: DrawElement[] = [];
  replacements = 0;
  getSceneElementsIncludingDeleted = () => this.elements;
  getAppState = () => ({});
  replaceElements(elements: readonly DrawElement[]) {
    this.replacements += 1;
    this.elements = [...elements];
  }
}

const remoteOrigin = { remote: true };
const flushMicrotasks = () => new Promise<void>((r) => queueMicrotask(r));

describe('the scene binding', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('merges remote changes once per microtask, the higher version winning either way', async () => {
    const doc = new Y.Doc();
    writeSceneToDoc(doc, { elements: [rect('1', 3), rect('2', 1)] }, remoteOrigin);
    const board = new FakeBoard();
    board.elements = [rect('2', 5)];
    const sync = new SceneSync(doc, { own: true }, { reconcile, canWrite: true });
    sync.attach(board);
    await flushMicrotasks();
    expect(board.elements.map((e) => [e.id, e.version])).toEqual([['1', 3], ['2', 5]]);

    // Three remote writes in one task: one merge.
    board.replacements = 0;
    writeSceneToDoc(doc, { elements: [rect('1', 4)] }, remoteOrigin);
    writeSceneToDoc(doc, { elements: [rect('3', 1)] }, remoteOrigin);
    writeSceneToDoc(doc, { elements: [rect('4', 1, 1, { width: 0, height: 0 })] }, remoteOrigin);
    elementsMap(doc).set('5', rect('5', 1, 1, { width: 0, height: 0 })); // a degenerate record someone else stored
    await flushMicrotasks();
    expect(board.replacements).toBe(1);
    expect(board.elements.map((e) => [e.id, e.version])).toEqual([['1', 4], ['2', 5], ['3', 1]]);
    sync.stop();
  });

  it('on attaching, merges only what the board does not already hold as stored', async () => {
    const doc = new Y.Doc();
    writeSceneToDoc(doc, { elements: [rect('1', 2), rect('2', 1, 4), rect('3'), rect('4', 1, 1, { isDeleted: true })] }, remoteOrigin);
    const merged: string[][] = [];
    const board = new FakeBoard();
    // The board opened on an earlier read: '1' older, '2' with another nonce, '3' the same, '4' missing.
    board.elements = [rect('1', 1), rect('2', 1, 9), rect('3')];
    const held3 = board.elements[2];
    const sync = new SceneSync(doc, { own: true }, {
      reconcile: (local, remote) => {
        merged.push(remote.map((e) => e.id));
        return reconcile(local, remote);
      },
      canWrite: true,
    });
    sync.attach(board);
    await flushMicrotasks();
    expect(merged).toEqual([['1', '2', '4']]);
    expect(board.elements.map((e) => [e.id, e.version, e.versionNonce])).toEqual([['1', 2, 1], ['2', 1, 4], ['3', 1, 1], ['4', 1, 1]]);
    expect(board.elements[2]).toBe(held3);
    sync.stop();

    // A board already holding every stored element as it is: no replacement at all.
    const same = new FakeBoard();
    same.elements = board.elements.map((e) => ({ ...e }));
    const again = new SceneSync(doc, { own: true }, { reconcile, canWrite: true });
    again.attach(same);
    await flushMicrotasks();
    expect(same.replacements).toBe(0);
    again.stop();
  });

  it('merges a change to an element the board holds at the same place without reordering the rest', async () => {
    const doc = new Y.Doc();
    const stored = ['1', '2', '3'].map((id) => rect(id));
    writeSceneToDoc(doc, { elements: stored }, remoteOrigin);
    const board = new FakeBoard();
    const sync = new SceneSync(doc, { own: true }, { reconcile, canWrite: true });
    sync.attach(board);
    await flushMicrotasks();
    const [one, , three] = board.elements;
    board.replacements = 0;

    // Newer, same place: only that element is swapped.
    writeSceneToDoc(doc, { elements: [rect('2', 2, 1, { x: 5 })] }, remoteOrigin);
    await flushMicrotasks();
    expect(board.replacements).toBe(1);
    expect(board.elements.map((e) => [e.id, e.version])).toEqual([['1', 1], ['2', 2], ['3', 1]]);
    expect(board.elements[0]).toBe(one);
    expect(board.elements[2]).toBe(three);

    // Older than the board's copy: the board keeps its own and is not touched.
    board.elements[1] = rect('2', 5, 1);
    elementsMap(doc).set('2', rect('2', 3, 1));
    await flushMicrotasks();
    expect(board.replacements).toBe(1);
    expect(board.elements[1].version).toBe(5);

    // Moved in the drawing order, and a new element: the whole scene is merged and ordered.
    writeSceneToDoc(doc, { elements: [rect('1', 6, 1, { index: 'a4' }), rect('0', 1, 1, { index: 'a0' })] }, remoteOrigin);
    await flushMicrotasks();
    expect(board.replacements).toBe(2);
    expect(board.elements.map((e) => e.id)).toEqual(['0', '2', '3', '1']);
    sync.stop();
  });

  it('ignores the echo of its own writes', async () => {
    const doc = new Y.Doc();
    const board = new FakeBoard();
    const sync = new SceneSync(doc, { own: true }, { reconcile, canWrite: true });
    sync.attach(board);
    await flushMicrotasks();
    board.replacements = 0;
    board.elements = [rect('1')];
    sync.localChange();
    vi.runAllTimers();
    await flushMicrotasks();
    expect(elementsMap(doc).get('1')?.version).toBe(1);
    expect(board.replacements).toBe(0);
    sync.stop();
  });

  it('writes at most every 120 ms, only what is new or newer, and flushes a waiting write when stopped', () => {
    let now = 1000;
    const doc = new Y.Doc();
    const board = new FakeBoard();
    const sync = new SceneSync(doc, { own: true }, { reconcile, canWrite: true, now: () => now });
    sync.attach(board);
    const writes: number[] = [];
    doc.on('afterTransaction', () => writes.push(now));

    board.elements = [rect('1')];
    sync.localChange();
    vi.advanceTimersByTime(0);
    expect(writes).toEqual([1000]);
    now = 1050;
    board.elements = [rect('1', 2)];
    sync.localChange();
    sync.localChange();
    vi.advanceTimersByTime(69);
    expect(writes).toEqual([1000]);
    now = 1120;
    vi.advanceTimersByTime(1);
    expect(writes).toEqual([1000, 1120]);
    // Unchanged elements write nothing.
    now = 2000;
    sync.localChange();
    vi.advanceTimersByTime(0);
    expect(writes).toEqual([1000, 1120]);

    board.elements = [rect('1', 3), rect('2')];
    now = 2050;
    sync.localChange();
    sync.stop();
    expect(writes).toEqual([1000, 1120, 2050]);
    expect([...elementsMap(doc).values()].map((e) => [e.id, e.version]).sort()).toEqual([['1', 3], ['2', 1]]);
  });

  it('writes nothing for a viewer', () => {
    const doc = new Y.Doc();
    const board = new FakeBoard();
    const sync = new SceneSync(doc, { own: true }, { reconcile, canWrite: false });
    sync.attach(board);
    board.elements = [rect('1')];
    sync.localChange();
    vi.runAllTimers();
    sync.stop();
    expect(elementsMap(doc).size).toBe(0);
  });

  it('two writers who raced on one element end with the same copy in both documents and boards', async () => {
    const a = new Y.Doc();
    const b = new Y.Doc();
    const boardA = new FakeBoard();
    const boardB = new FakeBoard();
    const syncA = new SceneSync(a, { own: 'a' }, { reconcile, canWrite: true });
    const syncB = new SceneSync(b, { own: 'b' }, { reconcile, canWrite: true });
    syncA.attach(boardA);
    syncB.attach(boardB);
    // Both moved the element to version 2 at once, with different nonces; neither has seen the other.
    boardA.elements = [rect('x', 2, 7, { x: 1 })];
    boardB.elements = [rect('x', 2, 3, { x: 2 })];
    syncA.localChange();
    syncB.localChange();
    vi.runAllTimers();
    const relay = { relay: true };
    const exchange = () => {
      const ua = Y.encodeStateAsUpdate(a, Y.encodeStateVector(b));
      const ub = Y.encodeStateAsUpdate(b, Y.encodeStateVector(a));
      Y.applyUpdate(b, ua, relay);
      Y.applyUpdate(a, ub, relay);
    };
    // A board that kept its own copy writes it back on its next change; a few rounds settle it.
    for (let round = 0; round < 4; round++) {
      exchange();
      await flushMicrotasks();
      syncA.localChange();
      syncB.localChange();
      vi.runAllTimers();
    }
    expect(boardA.elements[0].versionNonce).toBe(3);
    expect(boardB.elements[0].versionNonce).toBe(3);
    expect(elementsMap(a).get('x')?.versionNonce).toBe(3);
    expect(elementsMap(b).get('x')?.versionNonce).toBe(3);
    syncA.stop();
    syncB.stop();
  });
});
