// What both service sockets share: the part of a WebSocket they use, closing
// one without hearing from it again, and the ping/pong heartbeat.
import { PING, PING_INTERVAL_MS, PONG_TIMEOUT_MS } from './protocol';

/** The part of a WebSocket the clients use, so tests can hand in their own. */
export interface SocketLike {
  binaryType: BinaryType;
  readonly readyState: number;
  onopen: ((ev: Event) => unknown) | null;
  onmessage: ((ev: MessageEvent) => unknown) | null;
  onclose: ((ev: CloseEvent) => unknown) | null;
  onerror: ((ev: Event) => unknown) | null;
  send(data: string | ArrayBufferLike | Uint8Array): void;
  close(code?: number, reason?: string): void;
}

export const SOCKET_OPEN = 1;
/** A socket not open after this long is given up and counted as a failed attempt. */
export const CONNECT_TIMEOUT_MS = 10000;

/** Detaches every handler, then closes: the caller handles the loss itself. */
export function detachAndClose(socket: SocketLike | null, code?: number, reason?: string): void {
  if (!socket) return;
  socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
  try {
    socket.close(code, reason);
  } catch {
    // Already closed.
  }
}

/**
 * "ping" every 30 s while the socket is open; without "pong" within 10 s the
 * socket is dropped and `onTimeout` handles the loss as a closure.
 */
export class Heartbeat {
  private pingTimer: ReturnType<typeof setInterval> | null = null;
  private pongTimer: ReturnType<typeof setTimeout> | null = null;

  constructor(private readonly socket: () => SocketLike | null, private readonly onTimeout: () => void) {}

  start(): void {
    this.stop();
    this.pingTimer = setInterval(() => {
      const socket = this.socket();
      if (socket?.readyState !== SOCKET_OPEN) return;
      socket.send(PING);
      if (this.pongTimer) clearTimeout(this.pongTimer);
      this.pongTimer = setTimeout(() => {
        this.pongTimer = null;
        detachAndClose(this.socket());
        this.onTimeout();
      }, PONG_TIMEOUT_MS);
    }, PING_INTERVAL_MS);
  }

  pong(): void {
    if (this.pongTimer) clearTimeout(this.pongTimer);
    this.pongTimer = null;
  }

  stop(): void {
    if (this.pingTimer) clearInterval(this.pingTimer);
    this.pong();
    this.pingTimer = null;
  }
}
