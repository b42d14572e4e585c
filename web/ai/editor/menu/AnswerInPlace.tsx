// An answer being written into the note: drawn below the block it continues,
// outside the note's document, until it is accepted.
import { useEditorRef } from 'platejs/react';
import { isStreaming } from '../state';
import { useAiMenu } from '../AiKit';
import { AnswerView } from './AnswerView';

export default function AnswerInPlace() {
  const editor = useEditorRef();
  const streaming = useAiMenu(editor, isStreaming);
  return (
    <div contentEditable={false} data-ai-answer-in-place="" className="my-1 select-none"
      onMouseDown={(e) => e.stopPropagation()} onClick={(e) => e.stopPropagation()}>
      <AnswerView editor={editor} variant="ai" streaming={streaming} />
    </div>
  );
}
