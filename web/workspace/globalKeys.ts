// The workspace layout's keyboard shortcuts, one listener on the window.
import { useEffect, useRef } from 'react';
import { useTheme } from '../frame/theme/ThemeProvider';
import { isEditableTarget } from './platform';
import { WORKSPACE_SHORTCUTS, matchesShortcut } from './shortcuts';
import { useWorkspace } from './WorkspaceProvider';

export function useGlobalKeys(): void {
  const { setPaletteOpen, toggleSidebar } = useWorkspace();
  const { toggleTheme } = useTheme();
  const latest = useRef({ setPaletteOpen, toggleSidebar, toggleTheme });
  latest.current = { setPaletteOpen, toggleSidebar, toggleTheme };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.defaultPrevented) return;
      const { setPaletteOpen, toggleSidebar, toggleTheme } = latest.current;
      const editable = isEditableTarget(event.target);
      if (matchesShortcut(event, WORKSPACE_SHORTCUTS.palette)) {
        event.preventDefault();
        setPaletteOpen((open) => !open);
      } else if (matchesShortcut(event, WORKSPACE_SHORTCUTS.sidebar) && !editable) {
        event.preventDefault();
        toggleSidebar();
      } else if (matchesShortcut(event, WORKSPACE_SHORTCUTS.theme)) {
        event.preventDefault();
        toggleTheme();
      } else if (event.key === '/' && !event.metaKey && !event.ctrlKey && !editable) {
        event.preventDefault();
        setPaletteOpen(true);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);
}
