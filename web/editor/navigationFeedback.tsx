// The flash on a block reached by a jump (a footnote and its reference).
// The framework's own version gives every element a selector on the whole
// editor, so each keystroke in a long note re-ran one per block; here each
// element listens only to the flash target, which changes once per jump.
import type { TElement, TText } from 'platejs';
import { NavigationFeedbackPlugin, useEditorPluginOptions, type PlateEditor } from 'platejs/react';

type StoredTarget = {
  cycle: number;
  duration: number;
  pulse: number;
  variant: string;
  pathRef: { current: number[] | null };
};

function samePath(a: number[], b: number[]): boolean {
  return a.length === b.length && a.every((n, i) => n === b[i]);
}

function useFlash(editor: PlateEditor, node: TElement | TText | undefined): StoredTarget | null {
  const stored = useEditorPluginOptions(editor, NavigationFeedbackPlugin, (state: { activeTarget?: StoredTarget | null }) =>
    state.activeTarget ?? null);
  if (!stored || !node) return null;
  const target = stored.pathRef.current;
  const path = target && editor.api.findPath(node);
  return path && samePath(path, target) ? stored : null;
}

export const NavigationFeedbackKit = NavigationFeedbackPlugin.extend({
  inject: {
    nodeProps: {
      transformProps: ({ editor, element, props, text }) => {
        const flash = useFlash(editor as PlateEditor, (element ?? text) as TElement | TText | undefined);
        if (!flash) return props;
        const style = (props as { style?: Record<string, unknown> }).style;
        return {
          ...props,
          'data-nav-cycle': String(flash.cycle),
          'data-nav-highlight': flash.variant,
          'data-nav-pulse': String(flash.pulse),
          'data-nav-target': 'true',
          style: { ...(style ?? {}), '--plate-nav-feedback-duration': `${flash.duration}ms` },
        };
      },
    },
  },
});
