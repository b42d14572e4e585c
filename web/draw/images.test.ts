import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as Y from 'yjs';
import { ImageSync, IMAGE_RETRY_MS, type BoardFile, type ImageBoard, type ImageServices } from './images';
import { elementsMap, filesMap, type DrawElement } from './scene';

const image = (id: string, fileId: string): DrawElement =>
  ({ id, type: 'image', fileId, width: 10, height: 10, version: 1, versionNonce: 1, isDeleted: false, index: 'a0' });

class FakeBoard implements ImageBoard {
  files: Record<string, BoardFile> = {};
  added: string[] = [];
  addFiles(files: BoardFile[]) {
    for (const f of files) {
      this.files[f.id] = f;
      this.added.push(f.id);
    }
  }
  getFiles = () => this.files;
}

class MediaError extends Error {
  constructor(readonly code: string) {
    super(code);
  }
}

function services(over: Partial<ImageServices> = {}) {
  const pending = new Map<string, { blob: Blob; mimeType: string; at: number }>();
  const toasts: string[] = [];
  const uploads: string[] = [];
  const fetches: string[] = [];
  let now = 100000;
  const s: ImageServices & { pending: typeof pending; toasts: string[]; uploads: string[]; fetches: string[]; tick(ms: number): void } = {
    pending, toasts, uploads, fetches,
    tick: (ms) => { now += ms; },
    upload: async (blob) => {
      uploads.push(await blob.text());
      return { url: `https://media.example/${uploads.length}` };
    },
    fetchBlob: async (url) => {
      fetches.push(url);
      return new Blob([url], { type: 'image/png' });
    },
    pendingPut: async (id, blob, mimeType) => void pending.set(id, { blob, mimeType, at: now }),
    pendingGet: async (id) => pending.get(id),
    pendingDelete: async (id) => void pending.delete(id),
    pendingSweep: async () => undefined,
    blobToDataUrl: async (blob) => `data:${blob.type};text,${await blob.text()}`,
    dataUrlToBlob: (url, fallback) => new Blob([url.slice(url.indexOf(',') + 1)], { type: /^data:([^;,]+)/.exec(url)?.[1] ?? fallback }),
    errorKind: (e) => (e instanceof MediaError ? e.code : 'network'),
    describeError: (e) => `failed: ${e instanceof MediaError ? e.code : 'network'}`,
    toast: (m) => void toasts.push(m),
    now: () => now,
    ...over,
  };
  return s;
}

const settle = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve();
};
const own = { own: true };

describe('images of a drawing', () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] }));
  afterEach(() => vi.useRealTimers());

  it('hands inline records over at once and fetches those stored by address, retrying a failed fetch', async () => {
    const doc = new Y.Doc();
    filesMap(doc).set('fat', { id: 'fat', mimeType: 'image/png', dataURL: 'data:image/png;text,fat', created: 1 });
    filesMap(doc).set('slim', { id: 'slim', mimeType: 'image/png', url: 'https://media.example/slim', size: 4, created: 2 });
    let failing = true;
    const s = services({
      fetchBlob: async (url) => {
        if (failing) throw new Error('offline');
        return new Blob([url], { type: 'image/png' });
      },
    });
    const board = new FakeBoard();
    const sync = new ImageSync(doc, own, s, true);
    await sync.attach(board);
    await vi.waitFor(() => expect(board.added).toEqual(['fat']));
    await Promise.resolve();
    expect(sync.handled.has('slim')).toBe(false);
    failing = false;
    vi.advanceTimersByTime(IMAGE_RETRY_MS);
    await vi.waitFor(() => expect(board.added).toEqual(['fat', 'slim']));
    expect(board.files.slim).toMatchObject({ mimeType: 'image/png', created: 2, dataURL: 'data:image/png;text,https://media.example/slim' });
    // A record another client adds is picked up; one already held is not fetched again.
    filesMap(doc).set('later', { id: 'later', url: 'https://media.example/later' });
    await vi.waitFor(() => expect(board.added).toEqual(['fat', 'slim', 'later']));
    sync.hydrate();
    await settle();
    expect(board.added).toEqual(['fat', 'slim', 'later']);
    sync.stop();
  });

  it('keeps a placed image on the device, uploads it once, records it by address and lets the device copy go', async () => {
    const doc = new Y.Doc();
    let release!: () => void;
    const gate = new Promise<void>((r) => { release = r; });
    const s = services();
    const upload = s.upload;
    s.upload = async (blob) => {
      await gate;
      return upload(blob);
    };
    const board = new FakeBoard();
    const sync = new ImageSync(doc, own, s, true);
    await sync.attach(board);
    board.files.f1 = { id: 'f1', mimeType: 'image/png', dataURL: 'data:image/png;text,bytes', created: 5 };
    sync.offerUploads();
    sync.offerUploads();
    await vi.waitFor(() => expect(s.pending.has('f1')).toBe(true));
    expect(filesMap(doc).has('f1')).toBe(false);
    release();
    await vi.waitFor(() => expect(filesMap(doc).get('f1')).toEqual(
      { id: 'f1', mimeType: 'image/png', url: 'https://media.example/1', size: 5, created: 5 }));
    expect(s.uploads).toEqual(['bytes']);
    await vi.waitFor(() => expect(s.pending.has('f1')).toBe(false));
    // Recorded and held: nothing to fetch back.
    expect(s.fetches).toEqual([]);
    sync.stop();
  });

  it('retries a failed upload every 15 s, stops for good on failures retrying cannot mend, and toasts at most every 5 s', async () => {
    const doc = new Y.Doc();
    const outcomes: Record<string, string[]> = { net: ['network', 'network', 'ok'], big: ['too-large'] };
    const s = services();
    s.upload = async (blob) => {
      const id = await blob.text();
      const next = outcomes[id].shift();
      if (next !== 'ok') throw new MediaError(next!);
      return { url: `https://media.example/${id}` };
    };
    const board = new FakeBoard();
    const sync = new ImageSync(doc, own, s, true);
    await sync.attach(board);
    board.files.net = { id: 'net', mimeType: 'image/png', dataURL: 'data:image/png;text,net', created: 1 };
    board.files.big = { id: 'big', mimeType: 'image/png', dataURL: 'data:image/png;text,big', created: 1 };
    sync.offerUploads();
    await vi.waitFor(() => expect(sync.uploading.size).toBe(0));
    expect(s.toasts).toEqual(['failed: network']); // the second failure fell within 5 s
    expect(sync.failed.has('big')).toBe(true);
    s.tick(IMAGE_RETRY_MS);
    vi.advanceTimersByTime(IMAGE_RETRY_MS);
    await vi.waitFor(() => expect(s.toasts).toEqual(['failed: network', 'failed: network']));
    s.tick(IMAGE_RETRY_MS);
    vi.advanceTimersByTime(IMAGE_RETRY_MS);
    await vi.waitFor(() => expect(filesMap(doc).get('net')?.url).toBe('https://media.example/net'));
    expect(filesMap(doc).has('big')).toBe(false);
    expect(outcomes.big).toEqual([]); // tried once only
    expect(s.pending.has('big')).toBe(true); // still on the device
    sync.stop();
  });

  it('after a restart shows an unrecorded image from the device copy and uploads it; a viewer uploads nothing', async () => {
    const doc = new Y.Doc();
    elementsMap(doc).set('e1', image('e1', 'f1'));
    elementsMap(doc).set('e2', image('e2', 'lost')); // no device copy: stays without its picture
    const s = services();
    s.pending.set('f1', { blob: new Blob(['saved'], { type: 'image/png' }), mimeType: 'image/png', at: 42 });

    const viewerBoard = new FakeBoard();
    const viewer = new ImageSync(doc, own, s, false);
    await viewer.attach(viewerBoard);
    viewerBoard.files.x = { id: 'x', mimeType: 'image/png', dataURL: 'data:image/png;text,x', created: 1 };
    viewer.offerUploads();
    await settle();
    expect(viewerBoard.added).toEqual([]);
    expect(s.uploads).toEqual([]);
    viewer.stop();

    const board = new FakeBoard();
    const sync = new ImageSync(doc, own, s, true);
    await sync.attach(board);
    expect(board.files.f1).toMatchObject({ dataURL: 'data:image/png;text,saved', created: 42 });
    await vi.waitFor(() => expect(filesMap(doc).get('f1')).toMatchObject({ url: 'https://media.example/1', created: 42 }));
    expect(s.uploads).toEqual(['saved']);
    expect(Object.keys(board.files)).toEqual(['f1']);
    sync.stop();
  });

  it('leaves a destroyed document untouched and keeps the device copy for the next opening', async () => {
    const doc = new Y.Doc();
    let release!: () => void;
    const gate = new Promise<void>((r) => { release = r; });
    const s = services();
    s.upload = async () => {
      await gate;
      return { url: 'https://media.example/late' };
    };
    const board = new FakeBoard();
    const sync = new ImageSync(doc, own, s, true);
    await sync.attach(board);
    board.files.f = { id: 'f', mimeType: 'image/png', dataURL: 'data:image/png;text,f', created: 1 };
    sync.offerUploads();
    await vi.waitFor(() => expect(s.pending.has('f')).toBe(true));
    sync.stop();
    doc.destroy();
    release();
    await settle();
    expect(filesMap(doc).has('f')).toBe(false);
    expect(s.pending.has('f')).toBe(true);
  });
});
