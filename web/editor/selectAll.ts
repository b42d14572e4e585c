// mod+A in a text note: the first press selects the text of the block that
// holds the caret, the next one the whole document. Both are ordinary text
// selections, so typing replaces them and Delete or Backspace clears them.
import { createSlatePlugin, PointApi, RangeApi } from 'platejs';

export const SelectAllPlugin = createSlatePlugin({ key: 'select-all' }).overrideEditor(({ editor }) => ({
  transforms: {
    selectAll() {
      const { selection } = editor;
      const block = selection ? editor.api.block() : undefined;
      if (selection && block) {
        const start = editor.api.start(block[1]);
        const end = editor.api.end(block[1]);
        const whole = !!start && !!end
          && PointApi.equals(RangeApi.start(selection), start) && PointApi.equals(RangeApi.end(selection), end);
        if (!whole && start && end) {
          editor.tf.select({ anchor: start, focus: end });
          return true;
        }
      }
      const first = editor.api.start([]);
      const last = editor.api.end([]);
      if (!first || !last) return false;
      editor.tf.select({ anchor: first, focus: last });
      return true;
    },
  },
}));
