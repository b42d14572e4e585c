// The sidebar footer's bell; the notifications panel fills it.
export { NotificationsBell } from '../notifications/NotificationsBell';
