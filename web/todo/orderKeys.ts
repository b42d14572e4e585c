// Ordering keys of list rows: strings that sort as plain strings, so a row can
// be placed between two others without touching any other row.
export const KEY_ALPHABET = '0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz';
const BASE = KEY_ALPHABET.length; // 62

const value = (c: string): number => KEY_ALPHABET.indexOf(c);
/** One random character other than "0": keys minted at the same place by two clients differ, and a key never ends in "0", so there is always room below it. */
function randomTail(random: () => number): string {
  return KEY_ALPHABET[1 + Math.min(BASE - 2, Math.floor(random() * (BASE - 1)))];
}

/**
 * A key between `lower` and `upper` (either may be missing). An upper key that
 * is not greater than the lower one is ignored.
 */
export function keyBetween(lower: string | null | undefined, upper: string | null | undefined, random: () => number = Math.random): string {
  const a = lower ?? '';
  let b: string | null = upper != null && upper > a ? upper : null;
  let out = '';
  for (let i = 0; ; i++) {
    const ac = i < a.length ? a[i] : '0';
    const av = value(ac);
    if (av < 0) {
      // A foreign character in a stored key: keep it, so the new key still sorts after the lower one.
      out += ac;
      if (b !== null && b[i] !== ac) b = null;
      continue;
    }
    const bc = b !== null && i < b.length ? b[i] : null;
    const bv = bc === null ? BASE : bc > 'z' ? BASE : Math.max(0, value(bc));
    if (av === bv) {
      out += ac;
      continue;
    }
    const mid = Math.floor((av + bv) / 2);
    if (mid > av) {
      out += KEY_ALPHABET[mid];
      break;
    }
    out += ac;
    b = null;
  }
  return out + randomTail(random);
}

/** `count` ascending keys between `lower` and `upper`, each minted after the one before. */
export function keysBetween(lower: string | null | undefined, upper: string | null | undefined, count: number, random: () => number = Math.random): string[] {
  const keys: string[] = [];
  let previous = lower;
  for (let i = 0; i < count; i++) {
    previous = keyBetween(previous, upper, random);
    keys.push(previous);
  }
  return keys;
}
