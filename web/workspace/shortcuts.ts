// The workspace's global shortcuts.
export interface Shortcut {
  key: string;
  mod: boolean;
  shift?: boolean;
}

export const WORKSPACE_SHORTCUTS = {
  palette: { key: 'p', mod: true, shift: false },
  sidebar: { key: 'b', mod: true, shift: false },
  theme: { key: 'l', mod: true, shift: true },
} satisfies Record<string, Shortcut>;

type KeyLike = Pick<KeyboardEvent, 'key' | 'metaKey' | 'ctrlKey' | 'shiftKey' | 'altKey'>;

export function matchesShortcut(event: KeyLike, shortcut: Shortcut): boolean {
  return typeof event.key === 'string'
    && event.key.toLowerCase() === shortcut.key
    && (event.metaKey || event.ctrlKey) === shortcut.mod
    && event.shiftKey === (shortcut.shift ?? false)
    && !event.altKey;
}

export function shortcutLabel(shortcut: Shortcut, isMac: boolean): string {
  const key = shortcut.key.toUpperCase();
  if (isMac) return `${shortcut.mod ? '⌘' : ''}${shortcut.shift ? '⇧' : ''}${key}`;
  return [shortcut.mod ? 'Ctrl' : null, shortcut.shift ? 'Shift' : null, key].filter(Boolean).join('+');
}

export function isMacPlatform(platform: string, userAgent: string): boolean {
  return /mac|iphone|ipad|ipod/i.test(platform || userAgent);
}
