// The window's title bar as the page draws it inside the desktop shell: the
// system's button layout and the window's state, kept current by the shell's
// "title-bar://state" event. Nothing here runs in a browser.
import { isVelvo } from './bridge';

export type WindowButton = 'minimize' | 'maximize' | 'close';

export interface TitleBarState {
  /** The system's layout, e.g. "close,minimize,maximize:" (left of the colon, then right). */
  buttonLayout: string;
  maximized: boolean;
  fullscreen: boolean;
  focused: boolean;
}

export const TITLE_BAR_EVENT = 'title-bar://state';
/** Until the shell answers, and when it cannot: the usual desktop default. */
export const DEFAULT_BUTTON_LAYOUT = 'menu:minimize,maximize,close';

const BUTTONS: readonly string[] = ['minimize', 'maximize', 'close'];

/**
 * The buttons for each edge of the title bar. Names the page draws no button
 * for ("menu", "icon", "appmenu", "spacer", anything unknown) are skipped, and
 * a button named twice keeps its first place; without a colon every button
 * is on the left, as the system reads it.
 */
export function parseButtonLayout(layout: string): { left: WindowButton[]; right: WindowButton[] } {
  const colon = layout.indexOf(':');
  const sides = colon < 0 ? [layout, ''] : [layout.slice(0, colon), layout.slice(colon + 1)];
  const seen = new Set<string>();
  const [left, right] = sides.map((side) =>
    side.split(',').map((name) => name.trim()).filter((name): name is WindowButton => {
      if (!BUTTONS.includes(name) || seen.has(name)) return false;
      seen.add(name);
      return true;
    }),
  );
  return { left, right };
}

let state: TitleBarState = { buttonLayout: DEFAULT_BUTTON_LAYOUT, maximized: false, fullscreen: false, focused: true };
let hosts = 0;
const listeners = new Set<() => void>();
let started = false;

function changed(): void {
  for (const listener of listeners) listener();
}

function start(): void {
  if (started || !isVelvo) return;
  started = true;
  void (async () => {
    const [{ listen }, { invoke }] = await Promise.all([import('./deepLink'), import('./internals')]);
    await listen<TitleBarState>(TITLE_BAR_EVENT, (event) => {
      state = event.payload;
      changed();
    });
    state = await invoke<TitleBarState>('plugin:title-bar|state');
    changed();
  })().catch((error: unknown) => console.error('[desktop] title bar state unavailable', error));
}

export function subscribeTitleBar(listener: () => void): () => void {
  start();
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const titleBarSnapshot = (): TitleBarState => state;

/**
 * A page header that shows the window's buttons says so while it is
 * mounted; without one, the buttons float in the window's top corners.
 */
export function hostWindowButtons(): () => void {
  hosts += 1;
  changed();
  return () => {
    hosts -= 1;
    changed();
  };
}

export const windowButtonsHosted = (): boolean => hosts > 0;

const COMMANDS: Record<WindowButton, string> = {
  minimize: 'plugin:title-bar|minimize',
  maximize: 'plugin:title-bar|toggle_maximize',
  close: 'plugin:title-bar|close',
};

export function pressWindowButton(button: WindowButton): void {
  import('./internals')
    .then(({ invoke }) => invoke<void>(COMMANDS[button]))
    .catch((error: unknown) => console.error(`[desktop] ${button} failed`, error));
}
