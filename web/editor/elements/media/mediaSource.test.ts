// Loading an uploaded image: retried every 15 s and when the browser is back
// online, and stopped cleanly when the view goes away or the address changes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadMediaSource, MEDIA_RETRY_MS, type MediaSourceDeps } from './mediaSource';

function fakes() {
  const answers: Array<{ resolve: (b: Blob) => void; reject: (e: Error) => void }> = [];
  const events = new EventTarget();
  const revoked: string[] = [];
  let made = 0;
  const deps: MediaSourceDeps = {
    fetchBlob: vi.fn(() => new Promise<Blob>((resolve, reject) => answers.push({ resolve, reject }))),
    createObjectUrl: () => `blob:local/${++made}`,
    revokeObjectUrl: (url) => revoked.push(url),
    events: events as unknown as MediaSourceDeps['events'],
  };
  return { deps, answers, revoked, goOnline: () => events.dispatchEvent(new Event('online')) };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

describe('loading an uploaded image', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('retries every 15 s after failures and shows the image once it loads', async () => {
    const { deps, answers } = fakes();
    const onReady = vi.fn();
    const onFailure = vi.fn();
    loadMediaSource('https://media.example/a.png', { onReady, onFailure }, deps);
    answers[0].reject(new Error('offline'));
    await settle();
    expect(onFailure).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(MEDIA_RETRY_MS - 1);
    expect(deps.fetchBlob).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.fetchBlob).toHaveBeenCalledTimes(2);
    answers[1].reject(new Error('still offline'));
    await vi.advanceTimersByTimeAsync(MEDIA_RETRY_MS);
    expect(deps.fetchBlob).toHaveBeenCalledTimes(3);
    answers[2].resolve(new Blob(['png']));
    await settle();
    expect(onReady).toHaveBeenCalledWith('blob:local/1');
    await vi.advanceTimersByTimeAsync(MEDIA_RETRY_MS * 3);
    expect(deps.fetchBlob).toHaveBeenCalledTimes(3);
  });

  it('tries at once when the browser comes back online, without a second try on the timer', async () => {
    const { deps, answers, goOnline } = fakes();
    const onReady = vi.fn();
    loadMediaSource('https://media.example/a.png', { onReady }, deps);
    goOnline(); // a load is already running: no second request
    expect(deps.fetchBlob).toHaveBeenCalledTimes(1);
    answers[0].reject(new Error('offline'));
    await settle();
    await vi.advanceTimersByTimeAsync(1000);
    goOnline();
    expect(deps.fetchBlob).toHaveBeenCalledTimes(2);
    answers[1].resolve(new Blob(['png']));
    await settle();
    expect(onReady).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(MEDIA_RETRY_MS);
    goOnline();
    expect(deps.fetchBlob).toHaveBeenCalledTimes(2);
  });

  it('stopping ignores a late answer, ends the retries and revokes the address it made', async () => {
    const late = fakes();
    const onReady = vi.fn();
    const stopLate = loadMediaSource('https://media.example/a.png', { onReady }, late.deps);
    stopLate();
    late.answers[0].resolve(new Blob(['png']));
    await settle();
    expect(onReady).not.toHaveBeenCalled();
    expect(late.revoked).toEqual([]);

    const failing = fakes();
    const stopFailing = loadMediaSource('https://media.example/b.png', { onReady }, failing.deps);
    failing.answers[0].reject(new Error('offline'));
    await settle();
    stopFailing();
    await vi.advanceTimersByTimeAsync(MEDIA_RETRY_MS * 2);
    failing.goOnline();
    expect(failing.deps.fetchBlob).toHaveBeenCalledTimes(1);

    const shown = fakes();
    const stopShown = loadMediaSource('https://media.example/c.png', { onReady }, shown.deps);
    shown.answers[0].resolve(new Blob(['png']));
    await settle();
    stopShown();
    expect(shown.revoked).toEqual(['blob:local/1']);
  });
});
