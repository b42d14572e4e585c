// The contract with the sync service: base address, request helper with its
// error texts, socket addresses, binary frames and the client's constants.
import * as decoding from 'lib0/decoding';
import * as encoding from 'lib0/encoding';
import { getIdToken } from './token';

export const PING = 'ping';
export const PONG = 'pong';

export const MSG_SYNC = 0;
export const MSG_AWARENESS = 1;
export const MSG_UPDATE_SEQ = 2;
const SYNC_STEP1 = 0;
const SYNC_STEP2 = 1;
const SYNC_UPDATE = 2;

export const CLOSE = {
  TOKEN: 4001,
  REVOKED: 4003,
  NOT_FOUND: 4004,
  DEAD: 4008,
  RECYCLE: 4010,
  GONE: 4410,
  FULL: 4429,
} as const;

export const PING_INTERVAL_MS = 30000;
export const PONG_TIMEOUT_MS = 10000;
export const UPDATE_MAX_BYTES = 4194304;
export const AWARENESS_THROTTLE_MS = 80;
export const FLUSH_IDLE_MS = 500;
export const FLUSH_MAX_MS = 2000;
export const DRAW_FLUSH_IDLE_MS = 2000;
export const DRAW_FLUSH_MAX_MS = 8000;
export const RECONNECT_BASE_MS = 250;
export const RECONNECT_CAP_MS = 30000;
export const STORM_JITTER_MIN_MS = 1000;
export const STORM_JITTER_MAX_MS = 10000;
export const VISIBILITY_HIDE_MS = 120000;

// --- base address and requests ----------------------------------------------

let baseOverride: string | null = null;

/** The service's base address without trailing slashes; empty when not configured. */
export function serviceBaseUrl(): string {
  const raw = baseOverride ?? (import.meta.env?.SITE_PUBLIC_SERVICE_BASE_URL as string | undefined) ?? '';
  return raw.replace(/\/+$/, '');
}

export const isServiceConfigured = () => serviceBaseUrl() !== '';

/** For tests and test pages: use another base address. */
export function setServiceBaseUrl(url: string | null): void {
  baseOverride = url;
}

const ERROR_TEXTS: Record<string, string> = {
  'already a member': "They're already in this workspace",
  'already invited': "They've already been invited",
  forbidden: "You don't have permission to do that",
  'last owner': 'A workspace needs at least one owner',
  unauthorized: 'Your session expired — sign in again',
  'not found': "That's no longer there",
};

export class ApiError extends Error {
  readonly status: number;
  readonly code: string;

  constructor(status: number, code: string) {
    super(ERROR_TEXTS[code] ?? (code || 'Something went wrong'));
    this.name = 'ApiError';
    this.status = status;
    this.code = code;
  }
}

async function request(path: string, init: RequestInit = {}): Promise<Response> {
  const token = (await getIdToken(false)) ?? '';
  const headers = new Headers({ authorization: `Bearer ${token}`, 'content-type': 'application/json' });
  new Headers(init.headers).forEach((value, key) => headers.set(key, value));
  const res = await fetch(`${serviceBaseUrl()}${path}`, { ...init, headers });
  if (!res.ok) {
    let body: unknown = null;
    try {
      body = await res.json();
    } catch {
      body = null;
    }
    const error = body && typeof body === 'object' ? (body as { error?: unknown }).error : undefined;
    throw new ApiError(res.status, typeof error === 'string' ? error : `HTTP ${res.status}`);
  }
  return res;
}

export async function apiJson<T = unknown>(path: string, init?: RequestInit): Promise<T> {
  const res = await request(path, init);
  return (await res.json()) as T;
}

export async function apiSend(path: string, init?: RequestInit): Promise<void> {
  const res = await request(path, init);
  await res.body?.cancel();
}

/** A socket address under the base: "ws:" for an "http:" base, "wss:" otherwise. */
export function socketUrl(path: string, params: Record<string, string>, baseUrl = serviceBaseUrl()): string {
  const base = baseUrl.replace(/\/+$/, '');
  const scheme = base.startsWith('http:') ? 'ws:' : 'wss:';
  const rest = base.replace(/^[a-z]+:/i, '');
  return `${scheme}${rest}${path}?${new URLSearchParams(params).toString()}`;
}

export const noteSocketUrl = (noteId: string, token: string, clientId: number, baseUrl?: string) =>
  socketUrl(`/v1/note/${encodeURIComponent(noteId)}/socket`, { token, clientId: String(clientId) }, baseUrl);

export const workspaceSocketUrl = (wsId: string, token: string, baseUrl?: string) =>
  socketUrl(`/v1/workspace/${encodeURIComponent(wsId)}/socket`, { token }, baseUrl);

// --- binary frames ------------------------------------------------------------

export function encodeSyncStep1(stateVector: Uint8Array): Uint8Array {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, MSG_SYNC);
  encoding.writeVarUint(e, SYNC_STEP1);
  encoding.writeVarUint8Array(e, stateVector);
  return encoding.toUint8Array(e);
}

export function encodeAwareness(update: Uint8Array): Uint8Array {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, MSG_AWARENESS);
  encoding.writeVarUint8Array(e, update);
  return encoding.toUint8Array(e);
}

export function encodeUpdateSeq(seq: number, update: Uint8Array): Uint8Array {
  const e = encoding.createEncoder();
  encoding.writeVarUint(e, MSG_UPDATE_SEQ);
  encoding.writeVarUint(e, seq);
  encoding.writeUint8Array(e, update);
  return encoding.toUint8Array(e);
}

export type Frame =
  | { kind: 'sync-step1'; bytes: Uint8Array }
  | { kind: 'sync-step2'; bytes: Uint8Array }
  | { kind: 'sync-update'; bytes: Uint8Array }
  | { kind: 'awareness'; bytes: Uint8Array }
  | { kind: 'update-seq'; seq: number; bytes: Uint8Array }
  | { kind: 'unknown' };

export function decodeFrame(data: Uint8Array): Frame {
  try {
    const d = decoding.createDecoder(data);
    const type = decoding.readVarUint(d);
    if (type === MSG_SYNC) {
      const sub = decoding.readVarUint(d);
      const bytes = decoding.readVarUint8Array(d);
      if (sub === SYNC_STEP1) return { kind: 'sync-step1', bytes };
      if (sub === SYNC_STEP2) return { kind: 'sync-step2', bytes };
      if (sub === SYNC_UPDATE) return { kind: 'sync-update', bytes };
      return { kind: 'unknown' };
    }
    if (type === MSG_AWARENESS) return { kind: 'awareness', bytes: decoding.readVarUint8Array(d) };
    if (type === MSG_UPDATE_SEQ) {
      const seq = decoding.readVarUint(d);
      return { kind: 'update-seq', seq, bytes: data.subarray(d.pos) };
    }
  } catch {
    // A truncated or malformed frame is ignored like an unknown one.
  }
  return { kind: 'unknown' };
}

/** A text frame's control message, or null for "pong", non-JSON and kindless text. */
export function parseControl(text: string): ({ t: string } & Record<string, unknown>) | null {
  if (text === PONG || text === PING) return null;
  try {
    const msg = JSON.parse(text) as unknown;
    if (msg && typeof msg === 'object' && typeof (msg as { t?: unknown }).t === 'string') {
      return msg as { t: string } & Record<string, unknown>;
    }
  } catch {
    // Not JSON: dropped.
  }
  return null;
}
