// The sidebar footer's place for the notifications bell; the notifications
// panel fills it. Until then the footer holds the account menu alone.
export function NotificationsBell() {
  return null;
}
