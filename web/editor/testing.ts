// A headless editor with the full kit, and a way to type into it as a person would.
import type { Value } from 'platejs';
import { createPlateEditor } from 'platejs/react';
import { MemoquayKit, ReaderKit } from './kit';

export function headlessEditor(value: Value = [{ type: 'p', children: [{ text: '' }] }], { reader = false } = {}) {
  const editor = createPlateEditor({ plugins: reader ? ReaderKit : MemoquayKit, value });
  editor.tf.select(editor.api.end([]));
  return editor;
}

/** Types each character in turn at the caret, as the keyboard would. */
export function typeText(editor: ReturnType<typeof headlessEditor>, text: string): void {
  for (const ch of text) {
    if (ch === '\n') editor.tf.insertBreak();
    else editor.tf.insertText(ch);
  }
}
