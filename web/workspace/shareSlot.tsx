// The header's place for the "Share" button of a note; the sharing dialog
// fills it. Until then a note's header has no share button.
export function ShareButton(_props: { noteId: string }) {
  return null;
}
