// The source editor of an equation: what is typed goes into `texExpression`
// at once; Enter closes; Escape closes and, for inline maths, puts back the
// expression it had when the editor opened; the arrows leave an inline
// equation at either end of its source.
import type { TElement } from 'platejs';
import { useEditorRef } from 'platejs/react';
import { useRef, useState, type ChangeEvent, type KeyboardEvent } from 'react';

export const texOf = (element: TElement): string => {
  const tex = (element as { texExpression?: unknown }).texExpression;
  return typeof tex === 'string' ? tex : '';
};

export function useEquationSource(element: TElement, { inline, onClose }: { inline: boolean; onClose: (leave?: 'before' | 'after') => void }) {
  const editor = useEditorRef();
  const [value, setValue] = useState(() => texOf(element));
  const initial = useRef(texOf(element));

  const write = (tex: string) => {
    const path = editor.api.findPath(element);
    if (!path) return;
    const set = () => editor.tf.setNodes({ texExpression: tex } as Partial<TElement>, { at: path });
    // Inline maths is typed like text: one undo step for the whole edit.
    if (inline) editor.tf.withMerging(set);
    else set();
  };

  const dismiss = () => {
    if (inline && texOf(element) !== initial.current) write(initial.current);
    onClose();
  };

  return {
    value,
    dismiss,
    submit: () => onClose(),
    onChange: (e: ChangeEvent<HTMLTextAreaElement>) => {
      setValue(e.target.value);
      write(e.target.value);
    },
    onKeyDown: (e: KeyboardEvent<HTMLTextAreaElement>) => {
      if (e.key === 'Enter' && !e.shiftKey && !e.nativeEvent.isComposing) {
        e.preventDefault();
        onClose();
        return;
      }
      if (!inline || e.shiftKey || e.altKey || e.metaKey || e.ctrlKey) return;
      const { selectionStart, selectionEnd, value: text } = e.currentTarget;
      if (e.key === 'ArrowLeft' && selectionStart === 0 && selectionEnd === 0) {
        e.preventDefault();
        onClose('before');
      } else if (e.key === 'ArrowRight' && selectionStart === text.length && selectionEnd === text.length) {
        e.preventDefault();
        onClose('after');
      }
    },
  };
}
