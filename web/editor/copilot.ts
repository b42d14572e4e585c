// The inline-completion kit lives with the assistant; the editor's kit and
// views reach it here.
export { CopilotKit, teardownCopilot } from '../ai/editor/copilot';
