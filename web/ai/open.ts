// The AI menu has several ways in that live outside the assistant's code (the
// floating toolbar's "Ask AI", the slash menu); they reach it through this one
// function, so the toolbar does not import the assistant's UI and its chunk.
export type AiMenuOpener = (editor: unknown) => void;

let opener: AiMenuOpener | null = null;

/** Installed by the assistant's editor plugin; returns the uninstaller. */
export function setAiMenuOpener(fn: AiMenuOpener): () => void {
  opener = fn;
  return () => {
    if (opener === fn) opener = null;
  };
}

/** Opens the AI menu of `editor`; false when the assistant is not loaded. */
export function openAiMenu(editor: unknown): boolean {
  if (!opener) return false;
  opener(editor);
  return true;
}
