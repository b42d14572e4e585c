// "Format code": JSON pretty-printed with two-space indentation.
import { NodeApi, type SlateEditor, type TElement } from 'platejs';

export type FormatResult = { ok: true; text: string } | { ok: false; message: string };

export function formatJson(text: string): FormatResult {
  try {
    return { ok: true, text: JSON.stringify(JSON.parse(text), null, 2) };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : String(error) };
  }
}

/** A code block's text, one line per code line (a plain string join would glue "12" and "34" into 1234). */
export const codeBlockText = (block: TElement): string =>
  block.children.map((line) => NodeApi.string(line)).join('\n');

/**
 * Replaces the block's lines with the formatted JSON, one code line per output
 * line, in one undo step. Text that is not JSON is left as it is.
 */
export function formatCodeBlock(editor: SlateEditor, block: TElement): FormatResult {
  const result = formatJson(codeBlockText(block));
  const path = editor.api.findPath(block);
  if (!result.ok || !path) return result;
  if (result.text === codeBlockText(block)) return result;
  editor.tf.replaceNodes(result.text.split('\n').map((line) => ({ type: 'code_line', children: [{ text: line }] })), {
    at: path, children: true,
  });
  return result;
}
