// Relays the own presence state to the note socket, throttled, and only when
// somebody else is there to see it; applies the peers' presence.
import * as awarenessProtocol from 'y-protocols/awareness';
import { AWARENESS_THROTTLE_MS } from './protocol';

export const REMOTE_ORIGIN = 'do-provider-remote';
const SWEEP_EVERY_MS = 300000;
const STALE_AFTER_MS = 900000;

type Awareness = awarenessProtocol.Awareness;

export class AwarenessBridge {
  private present = new Set<string>();
  private lastSent: string | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private followUp = false;
  private sweep: ReturnType<typeof setInterval> | null = null;
  private joinTimers = new Set<ReturnType<typeof setTimeout>>();

  constructor(
    private readonly awareness: Awareness,
    private readonly send: (update: Uint8Array) => void,
    private readonly ownUid: string,
  ) {}

  start(): void {
    this.present = new Set([this.ownUid]);
    // The service relays presence and tells us of departures, so the object's
    // own 30 s renewal would only add traffic; a slow sweep is the safety net.
    clearInterval((this.awareness as unknown as { _checkInterval: ReturnType<typeof setInterval> })._checkInterval);
    this.sweep = setInterval(() => this.removeStale(), SWEEP_EVERY_MS);
    this.awareness.on('update', this.onUpdate);
  }

  stop(): void {
    this.awareness.off('update', this.onUpdate);
    if (this.timer) clearTimeout(this.timer);
    if (this.sweep) clearInterval(this.sweep);
    for (const t of this.joinTimers) clearTimeout(t);
    this.joinTimers.clear();
    this.timer = null;
    this.sweep = null;
  }

  private get alone(): boolean {
    return this.present.size <= 1;
  }

  private onUpdate = (
    { added, updated, removed }: { added: number[]; updated: number[]; removed: number[] },
    origin: unknown,
  ) => {
    if (origin === REMOTE_ORIGIN) return;
    const own = this.awareness.clientID;
    if (![...added, ...updated, ...removed].includes(own)) return;
    const state = JSON.stringify(this.awareness.getLocalState());
    if (state === this.lastSent) return;
    this.schedule();
  };

  private schedule(): void {
    if (this.timer) {
      this.followUp = true;
      return;
    }
    this.sendNow();
    this.startTimer();
  }

  private startTimer(): void {
    this.timer = setTimeout(() => {
      this.timer = null;
      if (this.followUp) {
        this.followUp = false;
        this.sendNow();
        this.startTimer();
      }
    }, AWARENESS_THROTTLE_MS);
  }

  private sendNow(): void {
    if (this.alone) return;
    this.lastSent = JSON.stringify(this.awareness.getLocalState());
    this.send(awarenessProtocol.encodeAwarenessUpdate(this.awareness, [this.awareness.clientID]));
  }

  applyRemote(update: Uint8Array): void {
    awarenessProtocol.applyAwarenessUpdate(this.awareness, update, REMOTE_ORIGIN);
  }

  onPeerJoin(uid: string): void {
    this.present.add(uid);
    if (this.alone) return;
    const t = setTimeout(() => {
      this.joinTimers.delete(t);
      this.sendNow();
    }, Math.random() * 500);
    this.joinTimers.add(t);
  }

  onPeerLeave(clientId: number): void {
    awarenessProtocol.removeAwarenessStates(this.awareness, [clientId], REMOTE_ORIGIN);
  }

  /** Drops every peer's presence, and what is known of its clock, so its next announcement counts even if unchanged. */
  forgetPeers(): void {
    const own = this.awareness.clientID;
    const others = [...this.awareness.getStates().keys()].filter((id) => id !== own);
    awarenessProtocol.removeAwarenessStates(this.awareness, others, REMOTE_ORIGIN);
    for (const id of [...this.awareness.meta.keys()]) if (id !== own) this.awareness.meta.delete(id);
    this.present = new Set([this.ownUid]);
  }

  setRoster(uids: string[]): void {
    this.present = new Set([this.ownUid, ...uids]);
  }

  reannounce(): void {
    this.lastSent = null;
    if (!this.alone) this.sendNow();
  }

  private removeStale(): void {
    const now = Date.now();
    const stale: number[] = [];
    this.awareness.meta.forEach((meta, clientId) => {
      if (clientId !== this.awareness.clientID && now - meta.lastUpdated > STALE_AFTER_MS) stale.push(clientId);
    });
    if (stale.length) awarenessProtocol.removeAwarenessStates(this.awareness, stale, REMOTE_ORIGIN);
  }
}
