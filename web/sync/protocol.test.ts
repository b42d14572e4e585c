import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  ApiError, apiJson, apiSend, decodeFrame, encodeAwareness, encodeSyncStep1, encodeUpdateSeq, noteSocketUrl,
  parseControl, serviceBaseUrl, setServiceBaseUrl, workspaceSocketUrl,
} from './protocol';
import { setIdTokenGetter } from './token';

afterEach(() => {
  setServiceBaseUrl(null);
  vi.unstubAllGlobals();
});

describe('addresses', () => {
  it('drops trailing slashes and maps http to ws, https to wss', () => {
    setServiceBaseUrl('http://127.0.0.1:8787///');
    expect(serviceBaseUrl()).toBe('http://127.0.0.1:8787');
    expect(noteSocketUrl('n1', 't&k', 42)).toBe('ws://127.0.0.1:8787/v1/note/n1/socket?token=t%26k&clientId=42');
    setServiceBaseUrl('https://sync.example.com/');
    expect(workspaceSocketUrl('w1', 'tok')).toBe('wss://sync.example.com/v1/workspace/w1/socket?token=tok');
  });
});

describe('frames', () => {
  it('encodes the documented byte layouts', () => {
    expect([...encodeSyncStep1(new Uint8Array([0]))]).toEqual([0, 0, 1, 0]);
    expect([...encodeUpdateSeq(300, new Uint8Array([9, 8]))]).toEqual([2, 172, 2, 9, 8]);
    expect([...encodeAwareness(new Uint8Array([5]))]).toEqual([1, 1, 5]);
  });
  it.each([
    [[0, 0, 1, 0], { kind: 'sync-step1', bytes: new Uint8Array([0]) }],
    [[0, 1, 2, 7, 7], { kind: 'sync-step2', bytes: new Uint8Array([7, 7]) }],
    [[0, 2, 0], { kind: 'sync-update', bytes: new Uint8Array([]) }],
    [[1, 1, 5], { kind: 'awareness', bytes: new Uint8Array([5]) }],
    [[2, 172, 2, 9, 8], { kind: 'update-seq', seq: 300, bytes: new Uint8Array([9, 8]) }],
    [[0, 3, 0], { kind: 'unknown' }],
    [[7], { kind: 'unknown' }],
    [[0, 0, 5, 1], { kind: 'unknown' }],
    [[], { kind: 'unknown' }],
  ])('decodes %j', (bytes, frame) => expect(decodeFrame(new Uint8Array(bytes))).toEqual(frame));

  it('parses control messages and drops everything else', () => {
    expect(parseControl('pong')).toBeNull();
    expect(parseControl('{oops')).toBeNull();
    expect(parseControl('{"x":1}')).toBeNull();
    expect(parseControl('{"t":"ack","seq":3}')).toEqual({ t: 'ack', seq: 3 });
  });
});

describe('request helper', () => {
  const answer = (status: number, body: string | null) =>
    vi.fn(async (..._args: unknown[]) => new Response(body, { status, headers: { 'content-type': 'application/json' } }));

  it('sends the token and JSON content type and gives the JSON answer', async () => {
    setServiceBaseUrl('http://svc/');
    setIdTokenGetter(async () => 'tok');
    const fetchMock = answer(200, '{"workspaces":[]}');
    vi.stubGlobal('fetch', fetchMock);
    expect(await apiJson('/v1/workspaces', { headers: { 'x-extra': '1' } })).toEqual({ workspaces: [] });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe('http://svc/v1/workspaces');
    const headers = new Headers(init.headers);
    expect(headers.get('authorization')).toBe('Bearer tok');
    expect(headers.get('content-type')).toBe('application/json');
    expect(headers.get('x-extra')).toBe('1');
  });

  it.each([
    [403, '{"error":"forbidden"}', 'forbidden', "You don't have permission to do that"],
    [409, '{"error":"last owner"}', 'last owner', 'A workspace needs at least one owner'],
    [400, '{"error":"name too long"}', 'name too long', 'name too long'],
    [502, 'Bad gateway', 'HTTP 502', 'HTTP 502'],
    [500, '{"error":42}', 'HTTP 500', 'HTTP 500'],
  ])('a %i answer %s throws ApiError %s', async (status, body, code, message) => {
    setIdTokenGetter(async () => null);
    vi.stubGlobal('fetch', answer(status, body));
    const error = await apiSend('/v1/x', { method: 'POST' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code, message });
  });
});
