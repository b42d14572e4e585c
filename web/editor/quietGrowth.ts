// Opening a note, and hearing what others change in it, must not change it:
// the kit's rules that add content on their own (the trailing paragraph) wait
// for the user's own next edit. Anything else would store a change, and move
// the note's time of last edit, for every reader.
const quiet = new WeakMap<object, number>();
const wrapped = new WeakSet<object>();

export const isQuiet = (editor: object): boolean => (quiet.get(editor) ?? 0) > 0;

/** Quiet until the returned function is called. */
export function beginQuiet(editor: object): () => void {
  quiet.set(editor, (quiet.get(editor) ?? 0) + 1);
  let ended = false;
  return () => {
    if (ended) return;
    ended = true;
    quiet.set(editor, (quiet.get(editor) ?? 1) - 1);
  };
}

interface RemoteApplying {
  applyRemoteEvents?: (...args: unknown[]) => void;
}

/** Remote changes arrive quietly: whatever they leave for the rules to add, the user's own edit adds. */
export function quietRemoteChanges(editor: object): void {
  const target = editor as RemoteApplying;
  const apply = target.applyRemoteEvents;
  if (!apply || wrapped.has(editor)) return;
  wrapped.add(editor);
  target.applyRemoteEvents = (...args: unknown[]) => {
    const end = beginQuiet(editor);
    try {
      apply.apply(editor, args);
    } finally {
      end();
    }
  };
}
