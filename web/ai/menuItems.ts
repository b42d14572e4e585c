// The AI menu's items for each state and what each one submits. Prompts that
// stand for the whole note carry the placeholder below, filled in with the
// note's markdown just before the request is built.
import type { ToolName } from './prompts';

export const DOCUMENT_PLACEHOLDER = '{editor}';
export const BLOCK_PLACEHOLDER = '{block}';

export type AiMode = 'insert' | 'chat';

export interface AiSubmission {
  prompt: string;
  /** The prompt when text is selected, if it differs. */
  selectionPrompt?: string;
  mode?: AiMode;
  tool?: ToolName;
}

export type AiMenuItem =
  | { kind: 'submit'; label: string; submit: AiSubmission }
  | { kind: 'accept' | 'discard' | 'insertBelow' | 'tryAgain'; label: string };

export const EDIT_ITEMS: ReadonlyArray<readonly [label: string, instruction: string]> = [
  ['Improve writing', 'Improve the writing for clarity and flow, without changing meaning or adding new information.'],
  ['Emojify', 'Add a small number of contextually relevant emojis within each block only. You may insert emojis, but do not remove, replace, or rewrite existing text, and do not modify Markdown syntax, links, or line breaks.'],
  ['Make longer', 'Make the content longer by elaborating on existing ideas within each block only, without changing meaning or adding new information.'],
  ['Make shorter', 'Make the content shorter by reducing verbosity within each block only, without changing meaning or removing essential information.'],
  ['Fix spelling & grammar', 'Fix spelling, grammar, and punctuation errors within each block only, without changing meaning, tone, or adding new information.'],
  ['Simplify language', 'Simplify the language by using clearer and more straightforward wording within each block only, without changing meaning or adding new information.'],
];

export interface MenuState {
  /** Text or blocks are selected (not just a caret). */
  hasSelection: boolean;
  /** An answer is shown. */
  hasAnswer: boolean;
  /** The block at the caret is empty. */
  blockEmpty: boolean;
}

/**
 * "Continue writing" after a non-empty block names a <Block>; the block's own
 * markdown is framed in front of the instruction so the model has it.
 */
const continuePrompt = (blockEmpty: boolean) => blockEmpty
  ? `<Document>\n${DOCUMENT_PLACEHOLDER}\n</Document>\nStart writing a new paragraph AFTER <Document> ONLY ONE SENTENCE`
  : `<Block>\n${BLOCK_PLACEHOLDER}\n</Block>\nContinue writing AFTER <Block> ONLY ONE SENTENCE. DONT REPEAT THE TEXT.`;

export function menuItems(state: MenuState): AiMenuItem[] {
  if (state.hasAnswer) {
    return [
      { kind: 'accept', label: 'Accept' },
      { kind: 'discard', label: 'Discard' },
      ...(state.hasSelection ? [{ kind: 'insertBelow', label: 'Insert below' } as const] : []),
      { kind: 'tryAgain', label: 'Try again' },
    ];
  }
  if (state.hasSelection) {
    return EDIT_ITEMS.map(([label, instruction]) => ({ kind: 'submit', label, submit: { prompt: instruction, tool: 'edit' } }));
  }
  return [
    { kind: 'submit', label: 'Continue writing', submit: { prompt: continuePrompt(state.blockEmpty), mode: 'insert', tool: 'generate' } },
    { kind: 'submit', label: 'Add a summary', submit: { prompt: `Summarize\n${DOCUMENT_PLACEHOLDER}`, selectionPrompt: 'Summarize', mode: 'insert', tool: 'generate' } },
    { kind: 'submit', label: 'Explain', submit: { prompt: `Explain\n${DOCUMENT_PLACEHOLDER}`, selectionPrompt: 'Explain', tool: 'generate' } },
  ];
}

/** The prompt with the note's markdown (and the caret block's) in place of the placeholders. */
export function fillPrompt(prompt: string, documentMarkdown: string, blockMarkdown = ''): string {
  // A function replacement, so "$&" and the like in a note are taken literally.
  // One pass, so a note that itself contains a placeholder is left as written.
  return prompt.replace(/\{editor\}|\{block\}/g, (m) => (m === DOCUMENT_PLACEHOLDER ? documentMarkdown : blockMarkdown));
}
