// The AI menu's requests: from the conversation and what the editor made of
// the note and its selection to a stream of parts for the menu, with no
// request to any server but the provider's.
import { decideTool, editBlocksPrompt, editSelectionPrompt, generatePrompt, type ChatMessage, type ToolName } from './prompts';
import { streamText } from './providers';
import { requireAiConfig } from './settings';
import { shapeStream } from './shapeStream';

/** The name the editor's chat component sends its requests to; handled in the page. */
export const AI_CHAT_ENDPOINT = 'memoquay:ai-chat';

/** The selection as markdown, as the editor serialised it from its scratch copy of the note. */
export type ChatSelection =
  | { kind: 'none' }
  /** Several blocks, or a selection across blocks: their markdown. */
  | { kind: 'blocks'; markdown: string }
  /** A selection inside one block: the block's markdown with the selection between the markers. */
  | { kind: 'inBlock'; markdown: string };

export interface AiChatRequest {
  messages: ChatMessage[];
  selection: ChatSelection;
  /** The tool the menu named, if any. */
  tool?: ToolName;
  signal?: AbortSignal;
}

export type AiStreamPart =
  | { type: 'data-toolName'; data: ToolName }
  | { type: 'text-delta'; delta: string }
  | { type: 'error'; errorText: string };

export function chatPrompt(tool: ToolName, messages: ChatMessage[], selection: ChatSelection): string {
  if (tool === 'edit' && selection.kind === 'inBlock') return editSelectionPrompt(messages, selection.markdown);
  if (tool === 'edit' && selection.kind === 'blocks') return editBlocksPrompt(messages, selection.markdown);
  return generatePrompt(messages, selection.kind === 'none' ? undefined : selection.markdown);
}

const isAbort = (error: unknown) => (error as { name?: string } | null)?.name === 'AbortError';

/**
 * The answer to the menu's request. Fails (before any part) with the
 * not-configured error; any later failure ends the stream with an error part.
 * Cancelling ends it quietly.
 */
export async function* aiChatStream(req: AiChatRequest, fetchImpl: typeof fetch = fetch): AsyncGenerator<AiStreamPart> {
  const config = await requireAiConfig();
  try {
    const tool = await decideTool(config, req.messages,
      { tool: req.tool, hasSelection: req.selection.kind !== 'none', signal: req.signal }, fetchImpl);
    yield { type: 'data-toolName', data: tool };
    const deltas = streamText(config, { prompt: chatPrompt(tool, req.messages, req.selection), signal: req.signal }, fetchImpl);
    for await (const delta of shapeStream(deltas, req.signal)) yield { type: 'text-delta', delta };
  } catch (error) {
    if (isAbort(error) || req.signal?.aborted) return;
    yield { type: 'error', errorText: error instanceof Error ? error.message : String(error) };
  }
}
