// The AI menu: a command list with a text field, below the block it works on.
// Its items follow the state (a selection or a caret; an answer or none); while
// an answer is written into the note the menu stands aside for a status bar.
import { Command } from 'cmdk';
import { Check, CornerDownLeft, PenLine, RefreshCw, Sparkles, X } from 'lucide-react';
import type { SlateEditor, TElement } from 'platejs';
import { useEditorRef } from 'platejs/react';
import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { Button } from '../../../ui/button';
import { cn } from '../../../ui/cn';
import { Kbd } from '../../../ui/kbd';
import { Spinner } from '../../../ui/spinner';
import { menuItems, type AiMenuItem } from '../../menuItems';
import { closeAiMenu, useAiMenu } from '../AiKit';
import { acceptAi, insertBelowAi, stopAi, submitAi, tryAgain } from '../session';
import { isStreaming } from '../state';
import { AnswerView } from './AnswerView';
// In this chunk, so an answer written below its block is drawn without a further load.
import './AnswerInPlace';

const itemClass = 'flex cursor-default items-center gap-2.5 rounded-md px-2 py-1.5 text-sm select-none data-[selected=true]:bg-accent data-[selected=true]:text-accent-foreground';

const ICONS: Record<AiMenuItem['kind'], ReactNode> = {
  submit: <Sparkles />, accept: <Check />, discard: <X />, insertBelow: <CornerDownLeft />, tryAgain: <RefreshCw />,
};

/** Where the menu goes: below the answer written in place, else below its block. */
function anchorElement(editor: SlateEditor, anchorId: string | null): HTMLElement | null {
  const block = editor.children.find((b) => (b as TElement).id === anchorId);
  if (!block) return null;
  let el: HTMLElement | null = null;
  try {
    el = editor.api.toDOMNode(block) ?? null;
  } catch {
    return null;
  }
  const answer = el?.nextElementSibling;
  return answer instanceof HTMLElement && answer.hasAttribute('data-ai-answer-in-place') ? answer : el;
}

function usePosition(editor: SlateEditor, anchorId: string | null) {
  const [pos, setPos] = useState<{ top: number; left: number; width: number } | null>(null);
  useEffect(() => {
    // Nothing to place while the menu stands aside (and no layout read per frame meanwhile).
    if (!anchorId) return;
    let frame = 0;
    let last = '';
    const tick = () => {
      const el = anchorElement(editor, anchorId);
      if (el) {
        const r = el.getBoundingClientRect();
        const next = { top: Math.round(r.bottom + 6), left: Math.round(r.left), width: Math.round(Math.min(Math.max(r.width, 320), 700)) };
        const key = `${next.top},${next.left},${next.width}`;
        if (key !== last) {
          last = key;
          setPos(next);
        }
      }
      frame = requestAnimationFrame(tick);
    };
    tick();
    return () => cancelAnimationFrame(frame);
  }, [editor, anchorId]);
  return pos;
}

function StatusBar({ editor, writing }: { editor: SlateEditor; writing: boolean }) {
  return createPortal(
    <div role="status" data-ai-status=""
      className="fixed bottom-6 left-1/2 z-50 flex -translate-x-1/2 items-center gap-3 rounded-lg border bg-popover px-3 py-2 text-sm text-popover-foreground shadow-(--shadow-lg)">
      <Spinner label={writing ? 'Writing' : 'Thinking'} />
      <span>{writing ? 'Writing...' : 'Thinking...'}</span>
      <Button variant="ghost" size="sm" onClick={() => stopAi(editor)} className="gap-2">
        Stop <Kbd>Esc</Kbd>
      </Button>
    </div>,
    document.body,
  );
}

export default function AiMenu() {
  const editor = useEditorRef();
  const state = useAiMenu(editor, (s) => s);
  const streaming = isStreaming(state);
  const writingInPlace = state.mode === 'insert' && streaming;
  const pos = usePosition(editor, writingInPlace ? null : state.anchorId);
  const [input, setInput] = useState('');
  const [highlighted, setHighlighted] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);

  const hasSelection = !!state.target && state.target.kind !== 'caret';
  const hasAnswer = state.status === 'done' && state.answer !== '';
  const items = useMemo(() => menuItems({
    hasSelection,
    hasAnswer,
    blockEmpty: state.target?.kind === 'caret' && state.target.blockEmpty,
  }), [hasSelection, hasAnswer, state.target]);
  const query = input.trim().toLowerCase();
  const shown = streaming ? [] : items.filter((i) => !query || i.label.toLowerCase().includes(query));

  // The field takes the keyboard once the menu is placed (a hidden field cannot).
  const placed = pos !== null;
  useEffect(() => {
    if (!streaming && placed) inputRef.current?.focus();
  }, [streaming, placed]);
  // While an answer is written below the block the note keeps the keyboard.
  useEffect(() => {
    if (writingInPlace) editor.tf.focus();
  }, [editor, writingInPlace]);

  if (writingInPlace) return <StatusBar editor={editor} writing={state.status === 'writing'} />;

  const run = (item: AiMenuItem) => {
    setInput('');
    switch (item.kind) {
      case 'submit': return void submitAi(editor, item.submit);
      case 'accept': return acceptAi(editor);
      case 'discard': return closeAiMenu(editor);
      case 'insertBelow': return insertBelowAi(editor);
      case 'tryAgain': return void tryAgain(editor);
    }
  };

  const submitTyped = () => {
    const text = input.trim();
    if (!text) return;
    setInput('');
    void submitAi(editor, { prompt: text, followUp: true });
  };

  const hasEarlierAnswer = state.messages.some((m) => m.role === 'assistant');
  const menu = (
    <div data-ai-menu="" className="fixed z-50" style={pos ? { top: pos.top, left: pos.left, width: pos.width } : { visibility: 'hidden' }}
      onMouseDown={(e) => e.stopPropagation()}>
      <Command shouldFilter={false} vimBindings={false} label="AI menu" value={highlighted} onValueChange={setHighlighted}
        className="overflow-hidden rounded-lg border bg-popover text-popover-foreground shadow-(--shadow-lg)">
        {state.mode === 'chat' && state.answer !== '' && (
          <div className="border-b"><AnswerView editor={editor} variant="aiChat" streaming={streaming} /></div>
        )}
        {streaming ? (
          <div className="flex items-center gap-2 px-3 py-2.5 text-sm text-muted-foreground" role="status">
            <Spinner label={hasEarlierAnswer ? 'Editing' : 'Thinking'} />
            <span>{hasEarlierAnswer ? 'Editing...' : 'Thinking...'}</span>
          </div>
        ) : (
          <div className="flex items-center gap-2 px-3">
            <PenLine className="size-4 shrink-0 text-primary" aria-hidden="true" />
            <Command.Input ref={inputRef} autoFocus value={input} onValueChange={setInput} placeholder="Ask AI anything..."
              className="h-10 w-full bg-transparent text-sm outline-none placeholder:text-muted-foreground"
              onKeyDown={(e) => {
                if (e.key === 'Escape') {
                  e.preventDefault();
                  e.stopPropagation();
                  closeAiMenu(editor);
                } else if (e.key === 'Backspace' && input === '') {
                  e.preventDefault();
                  closeAiMenu(editor);
                } else if (e.key === 'Enter' && !e.shiftKey && shown.length === 0) {
                  e.preventDefault();
                  submitTyped();
                }
              }} />
          </div>
        )}
        {state.error && (
          <div role="alert" className="border-t px-3 py-2 text-sm text-destructive">{state.error}</div>
        )}
        {shown.length > 0 && (
          <Command.List className="max-h-[300px] overflow-y-auto border-t p-1.5">
            {shown.map((item) => (
              <Command.Item key={item.label} value={item.label} onSelect={() => run(item)}
                className={cn(itemClass, '[&_svg]:size-4 [&_svg]:shrink-0 [&_svg]:text-mq-icon')}>
                {ICONS[item.kind]}
                <span>{item.label}</span>
              </Command.Item>
            ))}
          </Command.List>
        )}
      </Command>
    </div>
  );
  return createPortal(menu, document.body);
}
