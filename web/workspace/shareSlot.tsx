// The header's "Share" button of a note; the sharing popover fills it.
export { ShareButton } from '../sharing/SharePopover';
