// Emoji search: ":" at a block's start or after white space opens it; the
// data set loads the first time, and the list follows the query 100 ms after
// the last keystroke. Choosing inserts the emoji as plain text.
import { PlateElement, useEditorRef, type PlateElementProps } from 'platejs/react';
import { useEffect, useState } from 'react';
import {
  buildEmojiIndex, EMOJI_EMPTY_TEXT, EMOJI_SEARCH_DELAY_MS, emojiQuery, searchEmoji, type EmojiHit, type EmojiIndex,
} from './emojiSearch';
import { ForeignInput, InlineCombobox } from './InlineCombobox';
import { inputQuery, isOwnInput } from './inputOwner';

let indexPromise: Promise<EmojiIndex> | null = null;

/** The data set is large: fetched on first use, indexed once per page. */
export function loadEmojiIndex(): Promise<EmojiIndex> {
  indexPromise ??= import('@emoji-mart/data').then((module) => buildEmojiIndex(module.default as Parameters<typeof buildEmojiIndex>[0]));
  indexPromise.catch(() => {
    indexPromise = null;
  });
  return indexPromise;
}

function EmojiCombobox() {
  const editor = useEditorRef();
  const [query, setQuery] = useState('');
  const [settled, setSettled] = useState<{ query: string; hits: EmojiHit[] }>({ query: '', hits: [] });
  const wanted = emojiQuery(query);

  useEffect(() => {
    if (!wanted) return undefined;
    let live = true;
    const timer = setTimeout(() => {
      void loadEmojiIndex().then((index) => {
        if (live) setSettled({ query: wanted, hits: searchEmoji(index, wanted) });
      }, (error: unknown) => console.error('[editor] emoji data failed to load', error));
    }, EMOJI_SEARCH_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [wanted]);

  const pending = settled.query !== wanted;
  const hits = wanted ? settled.hits : [];
  const entries = hits.map((hit) => ({ id: hit.id, label: hit.name, hit, icon: <span className="text-base leading-none text-foreground">{hit.native}</span> }));
  return (
    <InlineCombobox trigger=":" label="Search emoji" emptyText={EMOJI_EMPTY_TEXT}
      entries={() => entries} onQueryChange={setQuery}
      // Nothing typed yet, or the first search still running: no list.
      hidden={!wanted || (pending && hits.length === 0)}
      // ":" then a space or Enter, or either once the search found nothing, is
      // ordinary text; while a search is pending, a space may be part of a name.
      releaseKey={(key) => (key === ' ' || key === 'Enter') && (!wanted || (!pending && hits.length === 0))}
      onChoose={(entry) => editor.tf.insertText(entry.hit.native)} />
  );
}

export function EmojiInputElement(props: PlateElementProps) {
  return (
    <PlateElement {...props} as="span">
      {isOwnInput(props.element)
        ? <EmojiCombobox />
        : <ForeignInput trigger=":" query={inputQuery(props.element)} />}
      {props.children}
    </PlateElement>
  );
}
