// Keeps the whiteboard and the note document in step. Remote element changes
// are merged into the board once per microtask, without an undo step; the
// board's own changes are written back at most every 120 ms, and only for
// elements that are new or newer than their stored copies.
import type * as Y from 'yjs';
import { elementsFromDocByIds, elementsMap, storedElementsUnlike, writeSceneToDoc, type DrawElement } from './scene';

export const SCENE_WRITE_GAP_MS = 120;
/** Remote batches up to this size are merged in place when they can be. */
const IN_PLACE_MERGE_LIMIT = 64;

/** The part of the whiteboard's interface the binding uses. */
export interface SceneBoard<AppState = unknown> {
  getSceneElementsIncludingDeleted(): readonly DrawElement[];
  getAppState(): AppState;
  /** Replaces the elements without recording an undo step. */
  replaceElements(elements: readonly DrawElement[]): void;
}

export interface SceneSyncOptions<AppState> {
  /** The whiteboard's rule: per element the higher version wins, with its own tie-break. */
  reconcile(local: readonly DrawElement[], remote: readonly DrawElement[], appState: AppState): readonly DrawElement[];
  /** Makes stored records whole for the board (missing fields filled); identity by default. */
  restore?(elements: DrawElement[]): DrawElement[];
  canWrite: boolean;
  now?: () => number;
}

export class SceneSync<AppState = unknown> {
  private board: SceneBoard<AppState> | null = null;
  /** Ids changed by others since the last merge; null asks for a merge of every stored element. */
  private changed: Set<string> | null = new Set();
  private mergeQueued = false;
  private dirty = false;
  private writeTimer: ReturnType<typeof setTimeout> | null = null;
  private lastWriteAt = -Infinity;
  private stopped = false;
  private readonly now: () => number;

  constructor(
    private readonly doc: Y.Doc,
    private readonly origin: object,
    private readonly options: SceneSyncOptions<AppState>,
  ) {
    this.now = options.now ?? (() => performance.now());
    elementsMap(doc).observe(this.onRemote);
  }

  /** The board is ready: a first merge of everything stored. */
  attach(board: SceneBoard<AppState>): void {
    this.board = board;
    this.changed = null;
    this.queueMerge();
  }

  private onRemote = (event: Y.YMapEvent<DrawElement>, tx: Y.Transaction) => {
    if (tx.origin === this.origin) return;
    if (this.changed) for (const key of event.keysChanged) this.changed.add(key);
    this.queueMerge();
  };

  private queueMerge(): void {
    if (this.mergeQueued || this.stopped) return;
    this.mergeQueued = true;
    queueMicrotask(() => {
      this.mergeQueued = false;
      this.merge();
    });
  }

  /** Merges the stored elements changed by others into the board. */
  merge(): void {
    const board = this.board;
    if (!board || this.stopped) return;
    const local = board.getSceneElementsIncludingDeleted();
    // A merge of everything takes only what the board does not hold as it is
    // stored: an element of the same version and nonce is the same element,
    // and copying thousands of them only to swap the board's copies for equal
    // ones (which it then draws afresh) was most of the cost of opening a
    // large drawing.
    const ids = this.changed ?? storedElementsUnlike(this.doc, local);
    this.changed = new Set();
    if (ids.size === 0) return;
    let remote = elementsFromDocByIds(this.doc, ids);
    if (this.options.restore) remote = this.options.restore(remote);
    if (remote.length === 0) return;
    const appState = board.getAppState();
    const merged = this.mergeInPlace(local, remote, appState) ?? this.options.reconcile(local, remote, appState);
    if (merged !== local) board.replaceElements(merged);
  }

  /**
   * A few changed elements, each held by the board at the same place in the
   * drawing order: the merge rule settles each against the board's copy and
   * the winners take their copies' places. That is what merging with the
   * whole scene gives (the board keeps its order and indexes valid), without
   * sorting and checking thousands of elements for every point of someone's
   * stroke. Null when it does not apply; the board's own array when nothing
   * changes.
   */
  private mergeInPlace(local: readonly DrawElement[], remote: readonly DrawElement[], appState: AppState):
    readonly DrawElement[] | null {
    if (remote.length > IN_PLACE_MERGE_LIMIT) return null;
    const wanted = new Map<string, DrawElement>();
    for (const r of remote) wanted.set(r.id, r);
    const at = new Map<string, number>();
    for (let i = 0; i < local.length && at.size < wanted.size; i++) {
      const r = wanted.get(local[i].id);
      if (!r) continue;
      if (at.has(r.id) || local[i].index !== r.index) return null;
      at.set(r.id, i);
    }
    if (at.size !== wanted.size) return null;
    const held = [...at.values()].map((i) => local[i]);
    let out: DrawElement[] | null = null;
    for (const winner of this.options.reconcile(held, remote, appState)) {
      const i = at.get(winner.id);
      if (i === undefined) return null;
      if (local[i] === winner) continue;
      out ??= [...local];
      out[i] = winner;
    }
    return out ?? local;
  }

  /** The board changed: a write is due unless one is already scheduled. */
  localChange(): void {
    if (!this.options.canWrite || this.stopped || !this.board) return;
    this.dirty = true;
    if (this.writeTimer) return;
    const wait = Math.max(0, SCENE_WRITE_GAP_MS - (this.now() - this.lastWriteAt));
    this.writeTimer = setTimeout(() => {
      this.writeTimer = null;
      this.write();
    }, wait);
  }

  /** Writes the board's new and newer elements now, when anything changed since the last write. */
  write(): boolean {
    if (!this.dirty || !this.board || !this.options.canWrite) return false;
    this.dirty = false;
    this.lastWriteAt = this.now();
    // The board changes elements in place, so every element is compared with its stored copy.
    return writeSceneToDoc(this.doc, { elements: this.board.getSceneElementsIncludingDeleted() }, this.origin);
  }

  /** A write still waiting goes out at once (the page is hidden or closing). */
  flush(): void {
    if (this.writeTimer) {
      clearTimeout(this.writeTimer);
      this.writeTimer = null;
    }
    this.write();
  }

  stop(): void {
    if (this.stopped) return;
    this.flush();
    this.stopped = true;
    elementsMap(this.doc).unobserve(this.onRemote);
    this.board = null;
  }
}
