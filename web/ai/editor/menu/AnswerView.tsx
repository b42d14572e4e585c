// An answer drawn as a read-only document: in place below the block it
// continues, or inside the menu. It is its own small editor, so the note's
// document never holds an answer that was not accepted.
import type { Descendant, SlateEditor, TElement, Value } from 'platejs';
import { Plate, usePlateEditor } from 'platejs/react';
import { useEffect } from 'react';
import { ReaderKit } from '../../../editor/kit';
import { EditorContainer, EditorView } from '../../../editor/surface';
import { useStore } from '../../../sync/store';
import { cn } from '../../../ui/cn';
import { AiMarkPlugin } from '../AiKit';
import { answerBlocksStore } from '../session';

const EMPTY: Value = [{ type: 'p', children: [{ text: '' }] }];

/**
 * Shows `blocks`, replacing only those from the first one that changed: the
 * blocks of an answer already read stay the same objects, so each new token
 * redraws the block it lands in rather than the whole answer.
 */
function showBlocks(editor: SlateEditor, blocks: Descendant[]) {
  const shown = (editor as SlateEditor & { __shown?: Descendant[] }).__shown ?? [];
  let same = 0;
  while (same < blocks.length && same < shown.length && blocks[same] === shown[same]) same++;
  editor.tf.withoutNormalizing(() => {
    for (let i = editor.children.length - 1; i >= same; i--) editor.tf.removeNodes({ at: [i] });
    if (same < blocks.length) editor.tf.insertNodes(structuredClone(blocks.slice(same)) as TElement[], { at: [same] });
  });
  (editor as SlateEditor & { __shown?: Descendant[] }).__shown = blocks;
}

export function AnswerView({ editor: owner, variant, streaming }: { editor: object; variant: 'ai' | 'aiChat'; streaming: boolean }) {
  const blocks = useStore(answerBlocksStore(owner));
  const editor = usePlateEditor({ plugins: [...ReaderKit, AiMarkPlugin], value: EMPTY, readOnly: true }, []);
  useEffect(() => {
    showBlocks(editor, blocks.length ? blocks : EMPTY);
  }, [editor, blocks]);
  // Drawn (hidden) before the first token, so the first token costs no mounting.
  return (
    <Plate editor={editor} readOnly>
      <EditorContainer variant={variant} data-ai-answer="" aria-live="polite" hidden={blocks.length === 0}
        className={cn(streaming && '[&_[data-slate-editor]>*:last-child]:after:ml-1 [&_[data-slate-editor]>*:last-child]:after:inline-block [&_[data-slate-editor]>*:last-child]:after:size-2.5 [&_[data-slate-editor]>*:last-child]:after:rounded-full [&_[data-slate-editor]>*:last-child]:after:bg-primary [&_[data-slate-editor]>*:last-child]:after:content-[""]')}>
        <EditorView variant={variant} aria-label="AI answer" />
      </EditorContainer>
    </Plate>
  );
}

export type { Descendant };
