// The signed-in user as the interface shows it.

export interface Account {
  uid: string;
  name: string;
  email: string;
  initials: string;
  photoURL: string | null;
}

export interface FirebaseUserLike {
  uid: string;
  email: string | null;
  displayName: string | null;
  photoURL: string | null;
}

export function initialsOf(name: string, email: string): string {
  const parts = name.trim().split(/\s+/).filter(Boolean);
  if (parts.length >= 2) {
    return (Array.from(parts[0])[0] + Array.from(parts[parts.length - 1])[0]).toUpperCase();
  }
  const single = parts[0] ?? email;
  return Array.from(single).slice(0, 2).join('').toUpperCase();
}

export function accountFromUser(user: FirebaseUserLike): Account {
  const email = user.email ?? '';
  const name = user.displayName?.trim() ? user.displayName : email.split('@')[0];
  return { uid: user.uid, name, email, initials: initialsOf(name, email), photoURL: user.photoURL ?? null };
}
