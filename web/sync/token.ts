// Where the sync client gets the signed-in user's Firebase ID token. The
// sign-in module registers its getter once; until then nobody is signed in.
type TokenGetter = (force: boolean) => Promise<string | null | undefined>;

let getter: TokenGetter = async () => null;

export function setIdTokenGetter(fn: TokenGetter): void {
  getter = fn;
}

/** The current token, a freshly minted one when `force`, or null. */
export async function getIdToken(force: boolean): Promise<string | null> {
  try {
    return (await getter(force)) ?? null;
  } catch {
    return null;
  }
}
