// Keeps the caret in view after typing and moves. The rich-text framework's own
// check runs in the middle of React's commit on every keystroke: it reads the
// overflow and size of every ancestor, forcing a layout of the note that the
// frame then pays again once the rest of the commit has changed the page. Here
// the check waits for the next frame, just before the frame's own layout, and
// runs once however many changes that frame holds.

const pending = new WeakMap<object, number>();

const SCROLLING = /^(auto|scroll|overlay)$/;

/** The caret's box, or its line's when the caret itself has none (an empty line in Chromium). */
function caretRect(selection: Selection): DOMRect | null {
  if (!selection.focusNode) return null;
  const caret = document.createRange();
  caret.setStart(selection.focusNode, selection.focusOffset);
  caret.collapse(true);
  const rect = caret.getBoundingClientRect();
  if (rect.width > 0 || rect.height > 0 || rect.x !== 0 || rect.y !== 0) return rect;
  const element = selection.focusNode instanceof Element ? selection.focusNode : selection.focusNode.parentElement;
  return element?.getBoundingClientRect() ?? null;
}

/**
 * Centres the caret vertically in each scrolling ancestor (and the window)
 * that has it out of view, and brings it just inside those that scroll
 * sideways (a long line of code).
 */
export function revealCaret(root: HTMLElement): void {
  const selection = root.ownerDocument.getSelection();
  if (!selection || selection.rangeCount === 0 || !selection.focusNode || !root.contains(selection.focusNode)) return;
  let rect = caretRect(selection);
  if (!rect) return;
  const start = selection.focusNode instanceof Element ? selection.focusNode : selection.focusNode.parentElement;
  for (let node = start; node && node !== root.ownerDocument.documentElement; node = node.parentElement) {
    const tall = node.scrollHeight > node.clientHeight;
    const wide = node.scrollWidth > node.clientWidth;
    if (!tall && !wide) continue;
    const style = getComputedStyle(node);
    const box = node.getBoundingClientRect();
    let moved = false;
    const top = box.top + node.clientTop;
    if (tall && SCROLLING.test(style.overflowY) && (rect.top < top || rect.bottom > top + node.clientHeight)) {
      node.scrollTop += rect.top + rect.height / 2 - (top + node.clientHeight / 2);
      moved = true;
    }
    const left = box.left + node.clientLeft;
    if (wide && SCROLLING.test(style.overflowX) && (rect.left < left || rect.right > left + node.clientWidth)) {
      node.scrollLeft += rect.left < left ? rect.left - left : rect.right - (left + node.clientWidth);
      moved = true;
    }
    if (moved) {
      rect = caretRect(selection);
      if (!rect) return;
    }
  }
  const view = root.ownerDocument.defaultView;
  if (view && (rect.top < 0 || rect.bottom > view.innerHeight)) {
    view.scrollBy(0, rect.top + rect.height / 2 - view.innerHeight / 2);
  }
}

/** For the editable's `scrollSelectionIntoView`: the check for `editor`, once in the next frame. */
export function scrollCaretIntoViewLater(editor: { api: { toDOMNode: (node: never) => HTMLElement | undefined } }): void {
  if (pending.has(editor)) return;
  pending.set(editor, requestAnimationFrame(() => {
    pending.delete(editor);
    let root: HTMLElement | undefined;
    try {
      root = editor.api.toDOMNode(editor as never);
    } catch {
      return;
    }
    if (root?.isConnected) revealCaret(root);
  }));
}
