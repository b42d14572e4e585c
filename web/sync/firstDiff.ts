// The first diff of a note session: what the device's copy has that the
// service lacks. Only a diff that tells the service something is sent, since
// every stored change moves the note's time of last edit for every member.
import * as Y from 'yjs';

/** What a diff made against the service's state vector carries: new items, deletions alone, or nothing. */
export function diffCarries(diff: Uint8Array): 'items' | 'deletions' | 'nothing' {
  const { structs, ds } = Y.decodeUpdate(diff);
  if (structs.length > 0) return 'items';
  return [...ds.clients.values()].some((ranges) => ranges.length > 0) ? 'deletions' : 'nothing';
}

/**
 * Whether every deletion in `diff` is in the service's document already;
 * `serviceUpdate` is the service's answer to our state vector, which carries
 * its whole delete set.
 */
export function deletionsKnown(diff: Uint8Array, serviceUpdate: Uint8Array): boolean {
  const known = Y.decodeUpdate(serviceUpdate).ds.clients;
  for (const [client, ranges] of Y.decodeUpdate(diff).ds.clients) {
    const theirs = known.get(client) ?? [];
    for (const r of ranges) {
      if (!theirs.some((k) => k.clock <= r.clock && r.clock + r.len <= k.clock + k.len)) return false;
    }
  }
  return true;
}
