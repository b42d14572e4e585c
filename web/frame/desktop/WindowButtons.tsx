// The desktop window's minimise, maximise/restore and close buttons, drawn by
// the page in its header in the system's order (left or right of the title
// bar). Absent in a browser and while the window is full screen.
import { Copy, Minus, Square, X } from 'lucide-react';
import { useEffect, useSyncExternalStore } from 'react';
import { cn } from '../../ui/cn';
import { isVelvo } from './bridge';
import {
  hostWindowButtons,
  parseButtonLayout,
  pressWindowButton,
  subscribeTitleBar,
  titleBarSnapshot,
  windowButtonsHosted,
  type TitleBarState,
  type WindowButton,
} from './titleBar';

const noSubscription = () => () => {};

function useTitleBar(): TitleBarState | null {
  const state = useSyncExternalStore(isVelvo ? subscribeTitleBar : noSubscription, titleBarSnapshot, () => null);
  return isVelvo ? state : null;
}

/** The buttons on each side of the title bar; none outside the desktop app. */
export function useWindowButtons(): { left: WindowButton[]; right: WindowButton[] } {
  const state = useTitleBar();
  if (!state || state.fullscreen) return { left: [], right: [] };
  return parseButtonLayout(state.buttonLayout);
}

/** The page header that calls this shows the buttons itself (no floating ones). */
export function useHostWindowButtons(): void {
  useEffect(() => (isVelvo ? hostWindowButtons() : undefined), []);
}

const LABEL: Record<WindowButton, string> = { minimize: 'Minimize', maximize: 'Maximize', close: 'Close' };

export function WindowButtons({ side, className }: { side: 'left' | 'right'; className?: string }) {
  const state = useTitleBar();
  const buttons = useWindowButtons()[side];
  if (!state || buttons.length === 0) return null;
  return (
    <div data-window-buttons={side} className={cn('flex shrink-0 items-center gap-1.5', !state.focused && 'opacity-60', className)}>
      {buttons.map((button) => {
        const label = button === 'maximize' && state.maximized ? 'Restore' : LABEL[button];
        return (
          <button
            key={button}
            type="button"
            aria-label={label}
            title={label}
            data-window-button={button}
            onClick={() => pressWindowButton(button)}
            className={cn(
              'inline-flex size-6 items-center justify-center rounded-full bg-muted/60 text-mq-icon outline-none',
              'hover:bg-accent hover:text-foreground focus-visible:ring-2 focus-visible:ring-ring/50',
              button === 'close' && 'hover:bg-destructive hover:text-white',
            )}
          >
            {button === 'minimize' && <Minus className="size-3.5" aria-hidden="true" />}
            {button === 'maximize' && (state.maximized
              ? <Copy className="size-3" aria-hidden="true" />
              : <Square className="size-3" aria-hidden="true" />)}
            {button === 'close' && <X className="size-3.5" aria-hidden="true" />}
          </button>
        );
      })}
    </div>
  );
}

/** Pages without a header of their own (landing, sign-in wait, not found): buttons in the top corners. */
export function FloatingWindowButtons() {
  const hosted = useSyncExternalStore(isVelvo ? subscribeTitleBar : noSubscription, windowButtonsHosted, () => true);
  if (!isVelvo || hosted) return null;
  return (
    <>
      <WindowButtons side="left" className="fixed top-2.5 left-3 z-40" />
      <WindowButtons side="right" className="fixed top-2.5 right-3 z-40" />
    </>
  );
}
