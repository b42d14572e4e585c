// The inline-completion kit. Its plugins arrive with the completion feature;
// until then the slot is empty and teardown has nothing to stop.
import type { AnyPlatePlugin } from 'platejs/react';

export const CopilotKit: AnyPlatePlugin[] = [];

const running = new WeakMap<object, () => void>();

/** Stops any completion running in this editor and forgets the editor. */
export function teardownCopilot(editor: object): void {
  running.get(editor)?.();
  running.delete(editor);
}
