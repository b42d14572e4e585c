// Pre-paint: applies the stored theme to the root element before the body is parsed.
import { applyVibe } from '../../frame/theme/applyVibe';
import {
  ACCENT_STORAGE_KEY, CONTRAST_STORAGE_KEY, MODE_STORAGE_KEY, VIBE_STORAGE_KEY, VIBE_TABLES, WS_VIBE_CACHE_KEY,
} from '../../frame/theme/tables';

try {
  const ls = window.localStorage;
  applyVibe(
    document.documentElement,
    ls.getItem(MODE_STORAGE_KEY),
    ls.getItem(ACCENT_STORAGE_KEY),
    ls.getItem(CONTRAST_STORAGE_KEY),
    ls.getItem(VIBE_STORAGE_KEY),
    ls.getItem(WS_VIBE_CACHE_KEY),
    window.matchMedia('(prefers-color-scheme: light)').matches,
    VIBE_TABLES,
  );
} catch {
  // Storage unavailable: the markup's dark default stays.
}
