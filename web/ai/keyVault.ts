// The provider keys are kept encrypted at rest: a non-extractable AES-GCM key,
// made once per browser and kept in IndexedDB, seals the key list that local
// storage holds. Script on the page can still use the key, but nothing can read
// it out of storage or copy it to another machine.
import { openDB, type DBSchema, type IDBPDatabase } from 'idb';

export const VAULT_DB = 'memoquay-ai-vault';
const STORE = 'keys';
const ENTRY = 'provider-keys';
/** Binds a sealed value to what it is, so a ciphertext moved to another entry does not open. */
const CONTEXT = new TextEncoder().encode('memoquay-ai-keys');

interface VaultSchema extends DBSchema {
  keys: { key: string; value: CryptoKey };
}

/** The stored form of the key list. */
export interface SealedKeys {
  v: 1;
  iv: string;
  data: string;
}

export const isSealed = (value: unknown): value is SealedKeys => {
  const v = value as SealedKeys | null;
  return !!v && typeof v === 'object' && v.v === 1 && typeof v.iv === 'string' && typeof v.data === 'string';
};

let vaultKey: Promise<CryptoKey> | null = null;

async function makeOrReadKey(): Promise<CryptoKey> {
  const db: IDBPDatabase<VaultSchema> = await openDB<VaultSchema>(VAULT_DB, 1, {
    upgrade(d) {
      d.createObjectStore(STORE);
    },
  });
  try {
    const existing = await db.get(STORE, ENTRY);
    if (existing) return existing;
    // Made before the transaction (which may not wait on WebCrypto); another
    // tab may have stored one meanwhile, and then that one wins.
    const fresh = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    const tx = db.transaction(STORE, 'readwrite');
    const raced = await tx.store.get(ENTRY);
    if (!raced) await tx.store.put(fresh, ENTRY);
    await tx.done;
    return raced ?? fresh;
  } finally {
    db.close();
  }
}

function key(): Promise<CryptoKey> {
  vaultKey ??= makeOrReadKey().catch((error: unknown) => {
    vaultKey = null;
    throw error;
  });
  return vaultKey;
}

/** Forgets the cached key (tests, after the database was removed). */
export function resetVaultCache(): void {
  vaultKey = null;
}

const toBase64 = (bytes: Uint8Array) => {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
};
const fromBase64 = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

export async function sealKeys(keys: Record<string, string>): Promise<SealedKeys> {
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const plain = new TextEncoder().encode(JSON.stringify(keys));
  const data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: CONTEXT }, await key(), plain);
  return { v: 1, iv: toBase64(iv), data: toBase64(new Uint8Array(data)) };
}

/** The key list of a sealed value; throws when it cannot be opened (another browser's, or damaged). */
export async function openKeys(sealed: SealedKeys): Promise<Record<string, string>> {
  const plain = await crypto.subtle.decrypt(
    { name: 'AES-GCM', iv: fromBase64(sealed.iv), additionalData: CONTEXT }, await key(), fromBase64(sealed.data));
  return onlyStrings(JSON.parse(new TextDecoder().decode(plain)));
}

export function onlyStrings(value: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    for (const [k, v] of Object.entries(value)) if (typeof v === 'string') out[k] = v;
  }
  return out;
}
