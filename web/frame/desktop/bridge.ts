// Tells the desktop shell from a browser and lets the pages' title areas move
// the window. Everything else of the shell is loaded on demand.
import type { MouseEvent as ReactMouseEvent } from 'react';

export const isVelvo: boolean = typeof window !== 'undefined' && '__VELVO__' in window;

const INTERACTIVE =
  "button, a, input, textarea, select, [role='button'], [role='menuitem'], [role='textbox'], [contenteditable='true']";

type MouseDown = Pick<MouseEvent, 'button' | 'detail' | 'target'>;

/** Mouse-down on a title area: drag the window, or maximise/restore on a double click. */
export function dragWindow(event: MouseDown | ReactMouseEvent): void {
  if (!isVelvo || event.button !== 0) return;
  const target = event.target;
  if (target instanceof Element && target.closest(INTERACTIVE)) return;
  if (!(target instanceof Element) && target instanceof Node && target.parentElement?.closest(INTERACTIVE)) return;
  const double = event.detail === 2;
  import('./window')
    .then(({ currentWindow }) => {
      const win = currentWindow();
      return double ? win.toggleMaximize() : win.startDragging();
    })
    .catch((error: unknown) => console.error('[desktop] drag failed', error));
}
