// An answer drawn as a read-only document: in place below the block it
// continues, or inside the menu. It is its own small editor, so the note's
// document never holds an answer that was not accepted.
import type { Descendant, Value } from 'platejs';
import { Plate, usePlateEditor } from 'platejs/react';
import { useEffect } from 'react';
import { ReaderKit } from '../../../editor/kit';
import { EditorContainer, EditorView } from '../../../editor/surface';
import { useStore } from '../../../sync/store';
import { cn } from '../../../ui/cn';
import { AiMarkPlugin } from '../AiKit';
import { answerBlocksStore } from '../session';

const EMPTY: Value = [{ type: 'p', children: [{ text: '' }] }];

export function AnswerView({ editor: owner, variant, streaming }: { editor: object; variant: 'ai' | 'aiChat'; streaming: boolean }) {
  const blocks = useStore(answerBlocksStore(owner));
  const editor = usePlateEditor({ plugins: [...ReaderKit, AiMarkPlugin], value: EMPTY, readOnly: true }, []);
  useEffect(() => {
    editor.tf.setValue((blocks.length ? blocks : EMPTY) as Value);
  }, [editor, blocks]);
  if (blocks.length === 0) return null;
  return (
    <Plate editor={editor} readOnly>
      <EditorContainer variant={variant} data-ai-answer="" aria-live="polite"
        className={cn(streaming && '[&_[data-slate-editor]>*:last-child]:after:ml-1 [&_[data-slate-editor]>*:last-child]:after:inline-block [&_[data-slate-editor]>*:last-child]:after:size-2.5 [&_[data-slate-editor]>*:last-child]:after:rounded-full [&_[data-slate-editor]>*:last-child]:after:bg-primary [&_[data-slate-editor]>*:last-child]:after:content-[""]')}>
        <EditorView variant={variant} aria-label="AI answer" />
      </EditorContainer>
    </Plate>
  );
}

export type { Descendant };
