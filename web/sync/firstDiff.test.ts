import { describe, expect, it } from 'vitest';
import * as Y from 'yjs';
import { deletionsKnown, diffCarries } from './firstDiff';

/** A service copy and a device copy of one document, in step. */
function pair() {
  const service = new Y.Doc();
  service.getText('t').insert(0, 'hello world');
  const device = new Y.Doc();
  Y.applyUpdate(device, Y.encodeStateAsUpdate(service));
  const diff = () => Y.encodeStateAsUpdate(device, Y.encodeStateVector(service));
  const answer = () => Y.encodeStateAsUpdate(service, Y.encodeStateVector(device));
  return { service, device, diff, answer };
}

describe('the first diff', () => {
  it('carries nothing when both copies agree, also after deletions both know', () => {
    const { service, device, diff, answer } = pair();
    expect(diffCarries(diff())).toBe('nothing');
    service.getText('t').delete(0, 6);
    Y.applyUpdate(device, Y.encodeStateAsUpdate(service));
    expect(diffCarries(diff())).toBe('deletions');
    expect(deletionsKnown(diff(), answer())).toBe(true);
  });

  it('carries what only the device has: new text, or a deletion the service lacks', () => {
    const typed = pair();
    typed.device.getText('t').insert(0, '!');
    expect(diffCarries(typed.diff())).toBe('items');
    const deleted = pair();
    deleted.device.getText('t').delete(0, 1);
    expect(diffCarries(deleted.diff())).toBe('deletions');
    expect(deletionsKnown(deleted.diff(), deleted.answer())).toBe(false);
  });
});
