// Client-made identifiers: uniform symbols over 62 letters and digits from a
// cryptographically strong source, by rejection sampling (bytes of 248 and up
// are dropped so that b mod 62 stays uniform).
const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ';
const LIMIT = 248; // 4 × 62

export function mintId(length: number): string {
  let out = '';
  while (out.length < length) {
    const bytes = crypto.getRandomValues(new Uint8Array(Math.max(16, (length - out.length) * 2)));
    for (const b of bytes) {
      if (b >= LIMIT) continue;
      out += ALPHABET[b % 62];
      if (out.length === length) break;
    }
  }
  return out;
}

export const mintNoteId = () => mintId(16);
export const mintFolderId = () => mintId(12);
export const mintWorkspaceId = () => mintId(8);
export const mintTaskId = () => mintId(12);
export const ID_ALPHABET = ALPHABET;
