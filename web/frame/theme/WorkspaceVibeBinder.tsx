import { useEffect } from 'react';
import { toast } from 'sonner';
import { useActiveWorkspaceLook } from './activeWorkspace';
import { setWorkspaceVibe } from './ThemeProvider';
import { MODE_STORAGE_KEY, VIBES_NOTICE_KEY, legacy } from './tables';

export const VIBES_NOTICE_TITLE = 'Themes are vibes now';
export const VIBES_NOTICE_TEXT =
  'Your old theme still applies — it became a vibe. Workspaces set their own in workspace settings.';

/** Keeps the cached workspace vibe in step with the active workspace; renders nothing. */
export function WorkspaceVibeBinder() {
  const active = useActiveWorkspaceLook();
  const id = active?.id ?? null;
  const vibe = active ? JSON.stringify(active.vibe ?? null) : null;

  useEffect(() => {
    if (id !== null && vibe !== null) setWorkspaceVibe(id, JSON.parse(vibe));
  }, [id, vibe]);

  useEffect(() => {
    try {
      const mode = window.localStorage.getItem(MODE_STORAGE_KEY);
      if (mode === null || !Object.hasOwn(legacy, mode)) return;
      if (window.localStorage.getItem(VIBES_NOTICE_KEY) !== null) return;
      window.localStorage.setItem(VIBES_NOTICE_KEY, '1');
      // A task later, so the Toaster beside the page has subscribed.
      setTimeout(() => toast(VIBES_NOTICE_TITLE, { description: VIBES_NOTICE_TEXT }), 0);
    } catch {
      // Without storage the notice would show on every load: skip it.
    }
  }, []);

  return null;
}
