// Keeps combobox input elements from outliving the page that opened them.
// The page turns its own back into text when it goes (the list's query with
// them) and has that sent before it does; and, for a page that crashed or was
// killed, the one tidier among the writers still in the note does it for the
// vanished owner once its grace is over.
import { YjsEditor } from '@slate-yjs/core';
import { KEYS, type SlateEditor } from 'platejs';
import { createPlatePlugin, useEditorReadOnly, useEditorRef } from 'platejs/react';
import { useEffect, useLayoutEffect } from 'react';
import type { Awareness } from 'y-protocols/awareness';
import { INPUT_OWNER, INPUT_OWNER_FIELD, inputOwnerOf, isOwnInput } from './inputOwner';
import { findInputs, releaseInputsOf, releaseOwnInputs } from './inputRelease';
import { inputClaims, isInputTidier, OrphanClock } from './orphanInputs';

/** How often a page looks for inputs whose owner is gone. */
export const STEWARD_TICK_MS = 1000;

/** The part of the note's network provider this needs. */
interface NoteChannel {
  phase: string;
  role: string;
  peers: ReadonlyMap<number, unknown>;
  flushNow(): void;
}

interface CollaborationOptions {
  awareness?: Awareness | null;
  providers?: { options?: { provider?: unknown } }[];
}

function collaboration(editor: SlateEditor): CollaborationOptions {
  try {
    return (editor.getOptions({ key: KEYS.yjs }) as CollaborationOptions | undefined) ?? {};
  } catch {
    return {};
  }
}

const isChannel = (value: unknown): value is NoteChannel =>
  !!value && typeof (value as NoteChannel).flushNow === 'function' && (value as NoteChannel).peers instanceof Map;

function channelOf(editor: SlateEditor): NoteChannel | null {
  for (const config of collaboration(editor).providers ?? []) {
    const provider = config.options?.provider;
    if (isChannel(provider)) return provider;
  }
  return null;
}

/** The change made now goes into the document and out to the service at once. */
function sendNow(editor: SlateEditor): void {
  if (YjsEditor.isYjsEditor(editor) && YjsEditor.connected(editor)) YjsEditor.flushLocalChanges(editor);
  channelOf(editor)?.flushNow();
}

function InputSteward() {
  const editor = useEditorRef();
  const readOnly = useEditorReadOnly();

  // Tell the others what this page owns: a reader owns nothing and never tidies.
  useEffect(() => {
    collaboration(editor).awareness?.setLocalStateField(INPUT_OWNER_FIELD, readOnly ? null : INPUT_OWNER);
  }, [editor, readOnly]);

  // Leaving: a layout effect's cleanup runs before the note session's own
  // (which sends the last changes and closes the socket), so the text is among them.
  useLayoutEffect(() => {
    if (readOnly) return undefined;
    const release = () => {
      if (releaseOwnInputs(editor)) sendNow(editor);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') release();
    };
    // Before the provider's own listener on the document, which flushes on hide.
    window.addEventListener('visibilitychange', onVisibility, { capture: true });
    window.addEventListener('pagehide', release);
    return () => {
      window.removeEventListener('visibilitychange', onVisibility, { capture: true });
      window.removeEventListener('pagehide', release);
      release();
    };
  }, [editor, readOnly]);

  useEffect(() => {
    if (readOnly) return undefined;
    const clock = new OrphanClock();
    let looked: unknown = null;
    let foreign: string[] = [];
    const tick = () => {
      const channel = channelOf(editor);
      const awareness = collaboration(editor).awareness;
      if (!channel || !awareness || channel.phase !== 'live' || channel.role === 'viewer') return clock.reset();
      // The note is looked through again only when it changed.
      if (editor.children !== looked) {
        looked = editor.children;
        foreign = findInputs(editor).filter(([element]) => !isOwnInput(element)).map(([element]) => inputOwnerOf(element));
      }
      if (!foreign.length) return clock.reset();
      const presence = {
        own: INPUT_OWNER, ownClientId: awareness.clientID, roster: [...channel.peers.keys()],
        states: awareness.getStates() as Map<number, Record<string, unknown>>,
      };
      if (!isInputTidier(presence)) return clock.reset();
      const claim = inputClaims(presence);
      const due = clock.observe(foreign.filter((owner) => claim(owner) === 'absent'), Date.now());
      if (due.length && releaseInputsOf(editor, new Set(due))) sendNow(editor);
    };
    const timer = setInterval(tick, STEWARD_TICK_MS);
    return () => clearInterval(timer);
  }, [editor, readOnly]);

  return null;
}

export const InputStewardPlugin = createPlatePlugin({
  key: 'input_steward',
  render: { afterEditable: InputSteward },
});
