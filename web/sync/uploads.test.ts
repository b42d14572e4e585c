import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setServiceBaseUrl } from './protocol';
import { setIdTokenGetter } from './token';
import {
  MEDIA_MAX_BYTES, MediaError, dataUrlToBlob, describeMediaError, fetchMediaBlob, isMediaUrl, pendingGet, pendingPut,
  pendingSweep, uploadMediaBlob, uploadMediaFile,
} from './uploads';

/** Answers every upload with 200 and the given body, recording what was sent. */
class FakeXhr {
  static sent: Array<{ url: string; headers: Record<string, string>; body: Blob }> = [];
  status = 200;
  responseText = '';
  upload: { onprogress: ((e: ProgressEvent) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  private url = '';
  private headers: Record<string, string> = {};
  open(_method: string, url: string) { this.url = url; }
  setRequestHeader(k: string, v: string) { this.headers[k] = v; }
  send(body: Blob) {
    FakeXhr.sent.push({ url: this.url, headers: this.headers, body });
    this.upload.onprogress?.({ lengthComputable: true, loaded: 50, total: 100 } as ProgressEvent);
    this.responseText = JSON.stringify({ key: 'k1', url: 'https://svc.example/v1/media/k1' });
    queueMicrotask(() => this.onload?.());
  }
}

beforeEach(() => {
  setServiceBaseUrl('https://svc.example');
  setIdTokenGetter(async () => 'tok');
  FakeXhr.sent = [];
  vi.stubGlobal('XMLHttpRequest', FakeXhr);
});
afterEach(() => {
  setServiceBaseUrl(null);
  vi.unstubAllGlobals();
});

const png = (size: number) => new Blob([new Uint8Array(size)], { type: 'image/png' });

describe('uploadMediaBlob', () => {
  it('uploads an image of exactly 8 MiB with the token, reporting progress', async () => {
    const progress: number[] = [];
    const result = await uploadMediaBlob(png(MEDIA_MAX_BYTES), { onProgress: (f) => progress.push(f) });
    expect(result).toEqual({ key: 'k1', url: 'https://svc.example/v1/media/k1' });
    expect(FakeXhr.sent[0].url).toBe('https://svc.example/v1/uploads/noteImage');
    expect(FakeXhr.sent[0].headers.authorization).toBe('Bearer tok');
    expect(progress).toEqual([0.5, 1]);
  });

  it.each([
    ['too large', () => png(MEDIA_MAX_BYTES + 1), true, 'Images can be at most 8MB.'],
    ['a PDF', () => new Blob(['%PDF'], { type: 'application/pdf' }), true, "That file type isn't supported here."],
    ['signed out', () => png(10), false, 'Sign in to upload images.'],
  ])('refuses %s before any request', async (_what, make, signedIn, text) => {
    if (!signedIn) setIdTokenGetter(async () => null);
    const error = await uploadMediaBlob(make()).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(MediaError);
    expect(describeMediaError(error)).toBe(text);
    expect(FakeXhr.sent).toEqual([]);
  });

  it('checks the configuration first', async () => {
    setServiceBaseUrl('');
    setIdTokenGetter(async () => null);
    expect(describeMediaError(await uploadMediaBlob(png(1)).catch((e: unknown) => e)))
      .toBe("Image uploads aren't configured (SITE_PUBLIC_SERVICE_BASE_URL).");
    expect(describeMediaError(new Error('x'))).toBe('Upload failed — check your connection and try again.');
  });
});

describe('uploadMediaFile', () => {
  it.each([
    ['a video', new Blob(['v'], { type: 'video/webm' }), 'video/webm'],
    ['a PDF', new Blob(['%PDF'], { type: 'application/pdf' }), 'application/pdf'],
    ['a file of no known type', new Blob(['?']), 'application/octet-stream'],
  ])('sends %s to the file route with its type', async (_what, blob, type) => {
    expect(await uploadMediaFile(blob, { name: 'clip one.webm' })).toEqual({ key: 'k1', url: 'https://svc.example/v1/media/k1' });
    expect(FakeXhr.sent[0].url).toBe('https://svc.example/v1/uploads/noteFile');
    expect(FakeXhr.sent[0].headers['content-type']).toBe(type);
    expect(FakeXhr.sent[0].headers['x-file-name']).toBe('clip%20one.webm');
  });

  it.each([
    ['too large', () => new Blob([new Uint8Array(MEDIA_MAX_BYTES + 1)], { type: 'video/mp4' }), true, 'Images can be at most 8MB.'],
    ['signed out', () => new Blob(['v'], { type: 'video/mp4' }), false, 'Sign in to upload images.'],
  ])('refuses %s before any request', async (_what, make, signedIn, text) => {
    if (!signedIn) setIdTokenGetter(async () => null);
    expect(describeMediaError(await uploadMediaFile(make()).catch((e: unknown) => e))).toBe(text);
    expect(FakeXhr.sent).toEqual([]);
  });
});

describe('media cache', () => {
  it('recognises media addresses', () => {
    expect(isMediaUrl('https://svc.example/v1/media/k')).toBe(true);
    expect(isMediaUrl('http://svc.example/v1/media/k')).toBe(false);
    expect(isMediaUrl('https://elsewhere.org/a.png')).toBe(false);
    expect(isMediaUrl('not a url')).toBe(false);
  });

  it('shares one request between concurrent readers and then serves from the cache', async () => {
    const fetchMock = vi.fn(async () => new Response(new Blob(['img'], { type: 'image/png' })));
    vi.stubGlobal('fetch', fetchMock);
    const address = 'https://svc.example/v1/media/shared';
    const [a, b] = await Promise.all([fetchMediaBlob(address), fetchMediaBlob(address)]);
    expect(await a.text()).toBe('img');
    expect(b).toBe(a);
    await fetchMediaBlob(address);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it('fetches other hosts every time', async () => {
    const fetchMock = vi.fn(async () => new Response('x'));
    vi.stubGlobal('fetch', fetchMock);
    await fetchMediaBlob('https://elsewhere.org/a.png');
    await fetchMediaBlob('https://elsewhere.org/a.png');
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it('sweeps pending images older than 30 days', async () => {
    await pendingPut('fresh', new Blob(['a']), 'image/png');
    await pendingPut('old', new Blob(['b']), 'image/png');
    await pendingSweep(Date.now() + 29 * 86400e3);
    expect(await pendingGet('old')).toBeDefined();
    await pendingSweep(Date.now() + 31 * 86400e3);
    expect(await pendingGet('old')).toBeUndefined();
    expect(await pendingGet('fresh')).toBeUndefined();
  });
});

describe('dataUrlToBlob', () => {
  it.each([
    ['data:image/png;base64,aGk=', 'image/png', 'hi'],
    ['data:image/svg+xml;BASE64,aGk=', 'image/svg+xml', 'hi'],
    ['data:,plain%20text', 'text/plain', 'plain text'],
  ])('%s', async (url, type, text) => {
    const blob = dataUrlToBlob(url, 'text/plain');
    expect(blob.type).toBe(type);
    expect(await blob.text()).toBe(text);
  });
  it('fails without a comma', () => expect(() => dataUrlToBlob('data:image/png')).toThrow('not a data URL'));
});
