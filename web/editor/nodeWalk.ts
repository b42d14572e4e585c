// The framework's node walk in 'lowest' mode holds each match until it meets
// the next one, so a caller that only takes the first entry still walks on to
// the end of the span when nothing else matches. `previous` is such a caller,
// and every merge of two neighbouring texts asks it for the previous sibling
// with a span back to the start of the note: normalising after each of a
// collaborator's keystrokes walked every block before the caret. A match is
// the lowest once the walk has left its subtree (the walk visits a node before
// its descendants), so it is yielded there: the same entries, in the same
// order, without the walk to the end.
import {
  createSlatePlugin, ElementApi, getAt, getMatch, getQueryOptions, NodeApi, PathApi, SpanApi,
  type EditorNodesOptions, type NodeEntry, type Path, type SlateEditor,
} from 'platejs';

type NodesOptions = EditorNodesOptions<never>;

function* lowestNodes(editor: SlateEditor, options: NodesOptions): Generator<NodeEntry> {
  const query = getQueryOptions(editor, options) as NodesOptions;
  const { ignoreNonSelectable = false, reverse = false, voids = false } = query;
  const at = getAt(editor, query.at) ?? editor.selection;
  if (!at) return;
  const match = (getMatch(editor, query) ?? (() => true)) as (node: unknown, path: Path) => boolean;
  let from: Path;
  let to: Path;
  if (SpanApi.isSpan(at)) {
    [from, to] = at;
  } else {
    const first = editor.api.path(at, { edge: 'start' });
    const last = editor.api.path(at, { edge: 'end' });
    if (!first || !last) return;
    from = reverse ? last : first;
    to = reverse ? first : last;
  }
  const entries = NodeApi.nodes(editor, {
    from,
    to,
    reverse,
    pass: ([node]) => {
      if (!ElementApi.isElement(node)) return false;
      if (!voids && (editor.api.isVoid(node) || editor.api.isElementReadOnly(node))) return true;
      if (ignoreNonSelectable && !editor.api.isSelectable(node)) return true;
      return false;
    },
  });
  let hit: NodeEntry | undefined;
  for (const [node, path] of entries) {
    if (ignoreNonSelectable && ElementApi.isElement(node) && !editor.api.isSelectable(node)) continue;
    if (hit && PathApi.compare(path, hit[1]) !== 0) {
      yield hit;
      hit = undefined;
    }
    if (match(node, path)) hit = [node, path] as NodeEntry;
  }
  if (hit) yield hit;
}

export const LowestFirstPlugin = createSlatePlugin({ key: 'lowest-first' }).overrideEditor(({ editor, api: { nodes } }) => ({
  api: {
    nodes: ((options?: NodesOptions) => (options?.mode === 'lowest' && !options.universal
      ? lowestNodes(editor, options)
      : nodes(options))) as typeof nodes,
  },
}));
