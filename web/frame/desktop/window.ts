// The calling window's commands (loaded only inside the desktop shell).
import { invoke, velvoInternals } from './internals';

export function currentWindow() {
  const label = velvoInternals().metadata.currentWindow.label;
  return {
    label,
    startDragging: () => invoke<void>('plugin:window|start_dragging', { label }),
    toggleMaximize: () => invoke<void>('plugin:window|toggle_maximize', { label }),
  };
}
