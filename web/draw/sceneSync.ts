// Keeps the whiteboard and the note document in step. Remote element changes
// are merged into the board once per microtask, without an undo step; the
// board's own changes are written back at most every 120 ms, and only for
// elements that are new or newer than their stored copies.
import type * as Y from 'yjs';
import { elementsFromDocByIds, elementsMap, storedElementsUnlike, writeSceneToDoc, type DrawElement } from './scene';

export const SCENE_WRITE_GAP_MS = 120;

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
    // stored: an element of the same version and nonce keeps the board's copy
    // under the merge rule anyway, and copying thousands of them for nothing
    // is most of the cost of opening a large drawing.
    const ids = this.changed ?? storedElementsUnlike(this.doc, local);
    this.changed = new Set();
    if (ids.size === 0) return;
    let remote = elementsFromDocByIds(this.doc, ids);
    if (this.options.restore) remote = this.options.restore(remote);
    if (remote.length === 0) return;
    board.replaceElements(this.options.reconcile(local, remote, board.getAppState()));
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
