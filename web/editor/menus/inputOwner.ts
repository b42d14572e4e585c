// The page's mark on the combobox input elements it opens. An input element
// travels to the other people in a note like any node; only the page that
// opened it draws a list, the others a muted trigger.
import type { TElement } from 'platejs';

export const INPUT_OWNER = Math.random().toString(36).slice(2, 12);

export const isOwnInput = (element: TElement) => (element as { owner?: string }).owner === INPUT_OWNER;
