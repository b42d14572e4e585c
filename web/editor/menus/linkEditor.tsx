// The link editor: opened by mod+shift+K or the toolbar's link button over a
// selection ("Paste link", "Text to display"), and shown under the caret in a
// link ("Edit link", open in a new tab, unlink). Addresses pass the link
// plugin's sanitising; one that fails is not applied.
import { flip, offset, type UseVirtualFloatingOptions } from '@platejs/floating';
import { validateUrl } from '@platejs/link';
import {
  FloatingLinkUrlInput, LinkOpenButton, LinkPlugin, triggerFloatingLinkInsert, useFloatingLinkEdit, useFloatingLinkEditState,
  useFloatingLinkInsert, useFloatingLinkInsertState,
} from '@platejs/link/react';
import { ExternalLink, Link2, Text, Unlink } from 'lucide-react';
import { isHotkey, KEYS, type SlateEditor } from 'platejs';
import { createPlatePlugin, useEditorRef, useEditorSelector, useFormInputProps, usePluginOption, type AnyPlatePlugin } from 'platejs/react';
import { buttonVariants } from '../../ui/button';
import { cn } from '../../ui/cn';
import { takeUpShownSelection } from '../keyboardSelection';
import { KEEP_TOOLBAR_CLASS } from '../surface';

/**
 * Whether `url` may become a link: "http", "https", "mailto" and "tel"
 * addresses that pass the URL check, site paths ("/x", not "//host") and
 * fragments ("#x"), neither with white space.
 */
export const isAllowedLink = (editor: SlateEditor, url: string): boolean => validateUrl(editor, url);

/** The link editor's shortcut (the link plugin listens for it on the page). */
export const LINK_EDITOR_HOTKEY = 'mod+shift+k';

const floatingOptions: UseVirtualFloatingOptions = {
  middleware: [offset(8), flip({ fallbackPlacements: ['bottom-end', 'top-start', 'top-end'], padding: 12 })],
  placement: 'bottom-start',
};

const panel = cn(KEEP_TOOLBAR_CLASS, 'w-auto rounded-md border bg-popover p-1 text-popover-foreground shadow-(--shadow-md) outline-none');
const field = 'h-8 w-full min-w-0 bg-transparent px-2 text-sm outline-none placeholder:text-muted-foreground';

/**
 * The link editor's hooks follow every change of the note; they are mounted
 * only while it is open or the caret is in a link (where it opens by itself),
 * so plain typing does not pay for them.
 */
function LinkEditorWhenNeeded() {
  const editor = useEditorRef();
  const open = usePluginOption(LinkPlugin, 'isOpen', editor.id) as boolean;
  const inLink = useEditorSelector((ed) => !!ed.selection && ed.api.isCollapsed()
    && ed.api.some({ match: { type: ed.getType(KEYS.link) } }), []);
  return open || inLink ? <LinkEditor /> : null;
}

export function LinkEditor() {
  const insertState = useFloatingLinkInsertState({ floatingOptions });
  const { hidden, props: insertProps, ref: insertRef, textInputProps } = useFloatingLinkInsert(insertState);
  const editState = useFloatingLinkEditState({ floatingOptions });
  const { editButtonProps, props: editProps, ref: editRef, unlinkButtonProps } = useFloatingLinkEdit(editState);
  // Enter submits (the link plugin's handler) and never breaks a line.
  const formProps = useFormInputProps({ preventDefaultOnEnterKeydown: true });
  if (hidden) return null;

  const fields = (
    <div className="flex w-[330px] flex-col" data-link-editor="" {...formProps}>
      <div className="flex items-center">
        <Link2 className="mx-2 size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <FloatingLinkUrlInput className={field} placeholder="Paste link" aria-label="Paste link" data-plate-focus />
      </div>
      <div className="my-1 h-px bg-border" role="separator" />
      <div className="flex items-center">
        <Text className="mx-2 size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <input className={field} placeholder="Text to display" aria-label="Text to display" data-plate-focus {...textInputProps} />
      </div>
    </div>
  );

  const viewing = editState.isEditing ? fields : (
    <div className="flex items-center gap-0.5" data-link-viewer="">
      <button type="button" className={buttonVariants({ size: 'sm', variant: 'ghost' })} {...editButtonProps}>Edit link</button>
      <div className="mx-0.5 h-5 w-px bg-border" role="separator" />
      <LinkOpenButton className={buttonVariants({ size: 'icon-sm', variant: 'ghost' })} rel="noopener noreferrer">
        <ExternalLink aria-hidden="true" />
      </LinkOpenButton>
      <div className="mx-0.5 h-5 w-px bg-border" role="separator" />
      <button type="button" aria-label="Unlink" className={buttonVariants({ size: 'icon-sm', variant: 'ghost' })} {...unlinkButtonProps}>
        <Unlink aria-hidden="true" />
      </button>
    </div>
  );

  return (
    <>
      <div ref={insertRef} className={panel} {...insertProps}>{fields}</div>
      <div ref={editRef} className={panel} {...editProps}>{viewing}</div>
    </>
  );
}

/** Mounts the link editor beside an editable note's editor. */
export const LinkEditorPlugin = createPlatePlugin({
  key: 'link-editor',
  editOnly: true,
  // Runs in the editor's own key handling. The link editor reads the selection as it
  // opens (the text to display, the words to link), so it first takes up what the
  // page shows, else the link could cover part of a word; it opens here when it is
  // not mounted to hear the shortcut.
  handlers: {
    onKeyDown: ({ editor, event }) => {
      if (!isHotkey(LINK_EDITOR_HOTKEY, event)) return;
      takeUpShownSelection(editor);
      if (triggerFloatingLinkInsert(editor, { focused: true })) event.preventDefault();
    },
  },
  render: { afterEditable: () => <LinkEditorWhenNeeded /> },
}) as AnyPlatePlugin;
