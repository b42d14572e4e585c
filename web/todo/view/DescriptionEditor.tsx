// The editor of one task's description: a light rich-text editor bound
// directly to the task's "notes" fragment, so descriptions merge like the list.
import { Extension, type Editor } from '@tiptap/core';
import { CodeBlockLowlight } from '@tiptap/extension-code-block-lowlight';
import { Collaboration } from '@tiptap/extension-collaboration';
import { Link } from '@tiptap/extension-link';
import { TaskItem, TaskList } from '@tiptap/extension-list';
import { Typography } from '@tiptap/extension-typography';
import { Placeholder } from '@tiptap/extensions';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { EditorContent, useEditor } from '@tiptap/react';
import { StarterKit } from '@tiptap/starter-kit';
import { ySyncPluginKey } from '@tiptap/y-tiptap';
import { common, createLowlight } from 'lowlight';
import { useEffect, useMemo, useRef } from 'react';
import * as Y from 'yjs';
import { cn } from '../../ui/cn';
import './DescriptionEditor.css';
import { safeLinkHref } from './DescriptionLinks';

export const DESCRIPTION_LIMIT = 10000;
export const DESCRIPTION_PLACEHOLDER = 'Add a description…';

/** Characters as the limit counts them: text, one for each leaf such as a line break. */
export const descriptionLength = (doc: PMNode) => doc.textBetween(0, doc.content.size, undefined, ' ').length;

/** A change that came out of the shared fragment (a collaborator, a reload) rather than from this editor. */
const fromFragment = (tr: Transaction) => tr.getMeta(ySyncPluginKey) !== undefined;

/**
 * The rules that keep the editor and its fragment in step:
 * - what arrives from the fragment is shown as it is: never refused by the
 *   limit (refusing it would part the editor from the fragment, and the next
 *   local edit would write that older state back over the collaborator's
 *   work), never autolinked here (every collaborator's editor would do it
 *   again);
 * - a read-only editor never changes the document at all;
 * - local edits stay within the limit; a paste that would pass it is cut to fit.
 */
const DescriptionGuard = Extension.create<{ limit: number }>({
  name: 'descriptionGuard',
  addOptions: () => ({ limit: DESCRIPTION_LIMIT }),
  addProseMirrorPlugins() {
    const { limit } = this.options;
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey('descriptionGuard'),
        filterTransaction: (tr, state) => {
          const remote = fromFragment(tr);
          if (remote || !editor.isEditable) tr.setMeta('preventAutolink', true);
          if (!tr.docChanged || remote) return true;
          if (!editor.isEditable) return false;
          const before = descriptionLength(state.doc);
          const after = descriptionLength(tr.doc);
          if (after <= limit || after <= before) return true;
          if (!tr.getMeta('paste') || before >= limit) return false;
          // Cut the pasted text back from the caret, where the paste ended.
          const over = after - limit;
          const head = tr.selection.$head.pos;
          tr.deleteRange(Math.max(0, head - over), head);
          return descriptionLength(tr.doc) <= limit;
        },
      }),
    ];
  },
});

/**
 * An empty paragraph to type into after a final list, quote or code block,
 * added by this person's own edits only: added on merely opening or on what
 * arrived, every collaborator would add one of their own.
 */
const TrailingParagraph = Extension.create({
  name: 'descriptionTrailingParagraph',
  addProseMirrorPlugins() {
    const editor = this.editor;
    return [
      new Plugin({
        key: new PluginKey('descriptionTrailingParagraph'),
        appendTransaction: (transactions, _old, state) => {
          if (!editor.isEditable || !transactions.some((tr) => tr.docChanged && !fromFragment(tr))) return null;
          const paragraph = state.schema.nodes.paragraph;
          if (state.doc.lastChild?.type === paragraph) return null;
          return state.tr.insert(state.doc.content.size, paragraph.create());
        },
      }),
    ];
  },
});

/** Links open in a new window, and only to web and mail addresses. */
const SafeLink = Link.extend({
  renderHTML({ HTMLAttributes }) {
    // Only the address and its title come from the document; how it opens is ours.
    const title = typeof HTMLAttributes.title === 'string' ? HTMLAttributes.title : null;
    return ['a', { href: safeLinkHref(HTMLAttributes.href), title, target: '_blank', rel: 'noopener noreferrer nofollow' }, 0];
  },
  addProseMirrorPlugins() {
    const plugins = this.parent?.() ?? [];
    return [
      ...plugins,
      new Plugin({
        key: new PluginKey('descriptionLinkClick'),
        props: {
          handleClick: (view, _pos, event) => {
            const anchor = event.button === 0 && event.target instanceof Element ? event.target.closest('a') : null;
            if (!anchor || !view.dom.contains(anchor)) return false;
            const href = safeLinkHref(anchor.getAttribute('href'));
            event.preventDefault();
            if (href) window.open(href, '_blank', 'noopener,noreferrer');
            return true;
          },
        },
      }),
    ];
  },
});

const lowlight = createLowlight(common);

function descriptionExtensions(fragment: Y.XmlFragment) {
  return [
    StarterKit.configure({
      // The fragment's own history (only this person's changes) replaces the editor's.
      undoRedo: false,
      codeBlock: false,
      link: false,
      trailingNode: false,
      heading: { levels: [1, 2, 3, 4, 5, 6] },
    }),
    SafeLink.configure({
      autolink: true,
      linkOnPaste: true,
      openOnClick: false,
      defaultProtocol: 'https',
      isAllowedUri: (url) => safeLinkHref(url) !== null,
      HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer nofollow' },
    }),
    TaskList,
    TaskItem.configure({ nested: true }),
    CodeBlockLowlight.configure({ lowlight, defaultLanguage: null }),
    Typography,
    Placeholder.configure({ placeholder: DESCRIPTION_PLACEHOLDER }),
    TrailingParagraph,
    DescriptionGuard,
    Collaboration.configure({ fragment }),
  ];
}

export interface DescriptionEditorProps {
  fragment: Y.XmlFragment;
  editable: boolean;
  /** The character count, on mounting and after every change. */
  onCount?: (characters: number) => void;
  /** After a change this person made (typing, undo), not one that arrived. */
  onLocalChange?: () => void;
  /** The editor once it exists, null when it goes. */
  onEditor?: (editor: Editor | null) => void;
  className?: string;
  label?: string;
}

/** Bound to one fragment for its whole life: give it a new key for another fragment. */
export function DescriptionEditor({
  fragment, editable, onCount, onLocalChange, onEditor, className, label = 'Task description',
}: DescriptionEditorProps) {
  const callbacks = useRef({ onCount, onLocalChange, onEditor });
  callbacks.current = { onCount, onLocalChange, onEditor };

  const extensions = useMemo(() => descriptionExtensions(fragment), [fragment]);
  const editor = useEditor({
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editable,
    extensions,
    editorProps: {
      attributes: {
        'aria-label': label,
        'aria-multiline': 'true',
        role: 'textbox',
        class: 'scribbix-description min-h-24 px-4 py-3 text-sm leading-relaxed outline-none',
      },
    },
  }, [fragment]);

  useEffect(() => {
    if (editor.isEditable !== editable) editor.setEditable(editable, false);
  }, [editor, editable]);

  useEffect(() => {
    let last = -1;
    const report = () => {
      const count = descriptionLength(editor.state.doc);
      if (count !== last) callbacks.current.onCount?.((last = count));
    };
    report();
    editor.on('transaction', report);
    callbacks.current.onEditor?.(editor);
    return () => {
      editor.off('transaction', report);
      callbacks.current.onEditor?.(null);
    };
  }, [editor]);

  useEffect(() => {
    // Transactions made on this device (the editor's own, its undo) are local;
    // what the sync client or the device store applies is not.
    const observe = (_events: Array<Y.YEvent<Y.AbstractType<unknown>>>, tr: Y.Transaction) => {
      if (tr.local) callbacks.current.onLocalChange?.();
    };
    fragment.observeDeep(observe);
    return () => fragment.unobserveDeep(observe);
  }, [fragment]);

  return <EditorContent editor={editor} className={cn('min-h-0', className)} />;
}

export default DescriptionEditor;
