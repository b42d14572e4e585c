// A stored document, only shown: the reader kit, read-only, made once and
// given each new value as it arrives.
import type { Value } from 'platejs';
import { Plate, usePlateEditor } from 'platejs/react';
import { useEffect, useRef } from 'react';
import { cn } from '../ui/cn';
import { ReaderKit } from './kit';
import { EditorContainer, EditorView } from './surface';

const nothing = (): Value => [{ type: 'p', children: [{ text: '' }] }];
const shown = (value: Value | null | undefined): Value => (value && value.length > 0 ? value : nothing());

export function ReaderView({ value, className }: { value: Value | null | undefined; className?: string }) {
  const editor = usePlateEditor({ plugins: ReaderKit, value: shown(value), readOnly: true }, []);
  const last = useRef(value);
  useEffect(() => {
    if (value === last.current) return;
    last.current = value;
    editor.tf.setValue(shown(value));
  }, [editor, value]);
  return (
    <Plate editor={editor} readOnly>
      <EditorContainer variant="none" data-reader-view="">
        <EditorView variant="none" className={cn('text-base leading-relaxed', className)} aria-label="Note content" />
      </EditorContainer>
    </Plate>
  );
}
