// A reader of server-sent events, fed with whatever pieces the network hands
// over: lines, fields and even UTF-8 characters may be split between pieces.

export interface SseEvent {
  /** The event name; "message" when the server gave none. */
  event: string;
  data: string;
}

export class SseParser {
  private decoder = new TextDecoder();
  private buffer = '';
  private event = '';
  private data: string[] = [];
  /** A carriage return ended the last piece: a line feed opening the next one belongs to it. */
  private pendingCr = false;

  /** The events completed by this piece of the body. */
  push(bytes: Uint8Array): SseEvent[] {
    return this.feed(this.decoder.decode(bytes, { stream: true }));
  }

  /** The events left when the body ends; a last event without its blank line still counts. */
  end(): SseEvent[] {
    const out = this.feed(this.decoder.decode());
    if (this.buffer) out.push(...this.line(this.buffer));
    this.buffer = '';
    const last = this.dispatch();
    if (last) out.push(last);
    return out;
  }

  private feed(text: string): SseEvent[] {
    if (this.pendingCr && text.startsWith('\n')) text = text.slice(1);
    this.pendingCr = false;
    this.buffer += text;
    const out: SseEvent[] = [];
    let start = 0;
    for (let i = 0; i < this.buffer.length; i++) {
      const c = this.buffer[i];
      if (c !== '\n' && c !== '\r') continue;
      out.push(...this.line(this.buffer.slice(start, i)));
      if (c === '\r') {
        if (i + 1 === this.buffer.length) this.pendingCr = true;
        else if (this.buffer[i + 1] === '\n') i++;
      }
      start = i + 1;
    }
    this.buffer = this.buffer.slice(start);
    return out;
  }

  private line(line: string): SseEvent[] {
    if (line === '') {
      const event = this.dispatch();
      return event ? [event] : [];
    }
    if (line.startsWith(':')) return [];
    const colon = line.indexOf(':');
    const field = colon < 0 ? line : line.slice(0, colon);
    let value = colon < 0 ? '' : line.slice(colon + 1);
    if (value.startsWith(' ')) value = value.slice(1);
    if (field === 'event') this.event = value;
    else if (field === 'data') this.data.push(value);
    return [];
  }

  private dispatch(): SseEvent | null {
    const event = this.data.length ? { event: this.event || 'message', data: this.data.join('\n') } : null;
    this.event = '';
    this.data = [];
    return event;
  }
}
