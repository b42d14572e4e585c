// The page's mark on the combobox input elements it opens. An input element
// travels to the other people in a note like any node; only the page that
// opened it draws a list, the others a muted trigger and the query so far.
// An input is the page's for as long as the page is there: when it goes, its
// inputs become the text they stand for (see inputRelease and orphanInputs).
import { KEYS, type TElement } from 'platejs';

export const INPUT_OWNER = Math.random().toString(36).slice(2, 12);

/** The presence field that tells the others which inputs this page owns (null: a reader, who owns none). */
export const INPUT_OWNER_FIELD = 'inputOwner';

interface InputFields {
  owner?: string;
  trigger?: string;
  /** The query typed so far, kept in the document so a page that vanishes loses none of it. */
  query?: string;
}

export const isOwnInput = (element: TElement) => (element as InputFields).owner === INPUT_OWNER;

/** The trigger each kind of input stands for; the "@" list may be opened by another. */
const TRIGGERS: Record<string, string> = {
  [KEYS.slashInput]: '/',
  [KEYS.mentionInput]: '@',
  [KEYS.emojiInput]: ':',
  [KEYS.footnoteInput]: '^',
};

export const isInputElement = (node: unknown): node is TElement =>
  typeof (node as TElement | null)?.type === 'string' && (node as TElement).type in TRIGGERS;

export const inputOwnerOf = (element: TElement): string => {
  const owner = (element as InputFields).owner;
  return typeof owner === 'string' ? owner : '';
};

export function inputTrigger(element: TElement): string {
  const trigger = (element as InputFields).trigger;
  return typeof trigger === 'string' && trigger ? trigger : TRIGGERS[element.type] ?? '';
}

export function inputQuery(element: TElement): string {
  const query = (element as InputFields).query;
  return typeof query === 'string' ? query : '';
}

/** What an input element stands for as text: its trigger and the query typed after it. */
export const inputText = (element: TElement): string => inputTrigger(element) + inputQuery(element);
