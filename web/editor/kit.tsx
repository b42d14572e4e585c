// The two plugin lists of the rich-text editor. Both start from one base list;
// the editing kit appends what only an editable note needs. Order matters: the
// typing rules of earlier plugins are tried first.
import {
  BlockquoteRules, BoldRules, CodeRules, HeadingRules, HighlightRules, ItalicRules,
  MarkComboRules, StrikethroughRules, SubscriptRules, SuperscriptRules,
} from '@platejs/basic-nodes';
import {
  BlockquotePlugin, BoldPlugin, CodePlugin, H1Plugin, H2Plugin, H3Plugin, H4Plugin, H5Plugin, H6Plugin,
  HighlightPlugin, HorizontalRulePlugin, ItalicPlugin, KbdPlugin, StrikethroughPlugin, SubscriptPlugin,
  SuperscriptPlugin, UnderlinePlugin,
} from '@platejs/basic-nodes/react';
import {
  FontBackgroundColorPlugin, FontColorPlugin, FontFamilyPlugin, FontSizePlugin,
} from '@platejs/basic-styles/react';
import { CodeBlockRules } from '@platejs/code-block';
import { CodeBlockPlugin, CodeLinePlugin, CodeSyntaxPlugin } from '@platejs/code-block/react';
import { CodeDrawingPlugin } from '@platejs/code-drawing/react';
import { DatePlugin } from '@platejs/date/react';
import { EmojiInputPlugin, EmojiPlugin } from '@platejs/emoji/react';
import { FootnoteDefinitionPlugin, FootnoteInputPlugin, FootnoteReferencePlugin } from '@platejs/footnote/react';
import { IndentPlugin } from '@platejs/indent/react';
import { ColumnPlugin } from '@platejs/layout/react';
import { LinkRules } from '@platejs/link';
import { LinkPlugin } from '@platejs/link/react';
import { BulletedListRules, OrderedListRules, TaskListRules } from '@platejs/list';
import { ListPlugin } from '@platejs/list/react';
import { MathRules } from '@platejs/math';
import { EquationPlugin, InlineEquationPlugin } from '@platejs/math/react';
import {
  AudioPlugin, FilePlugin, ImagePlugin, MediaEmbedPlugin, PlaceholderPlugin, VideoPlugin,
} from '@platejs/media/react';
import { MentionInputPlugin, MentionPlugin } from '@platejs/mention/react';
import { BlockSelectionPlugin } from '@platejs/selection/react';
import { TableCellHeaderPlugin, TableCellPlugin, TablePlugin, TableRowPlugin } from '@platejs/table/react';
import { TogglePlugin } from '@platejs/toggle/react';
import {
  createBlockStartInputRule, createSlatePlugin, NodeApi, PathApi, ExitBreakPlugin, KEYS, TrailingBlockPlugin, type AnyInputRule, type SlateEditor,
  type TElement,
} from 'platejs';
import {
  BlockPlaceholderPlugin, createPlatePlugin, ParagraphPlugin, type AnyPlatePlugin, type PlateElementProps, type RenderNodeWrapper,
} from 'platejs/react';
import { all, createLowlight } from 'lowlight';
import { AutoformatShortcutsPlugin } from './autoformat';
import { CopilotKit } from './copilot';
import { MarkdownKit } from './markdown';
import { isQuiet } from './quietGrowth';
import { LowestFirstPlugin } from './nodeWalk';
import { KeyboardSelectionPlugin } from './keyboardSelection';
import { FloatingToolbarKit } from './menus/floatingToolbar';
import { SlashKit } from './menus/slash';
import { EmojiInputElement } from './menus/emoji';
import { FootnoteInputElement } from './menus/footnote';
import { INPUT_OWNER } from './menus/inputOwner';
import { MENTION_PREVIOUS_CHAR, MentionInputElement } from './menus/mention';
import { CodeBlockElement } from './elements/code_block/CodeBlockElement';
import { CodeDrawingElement } from './elements/code_drawing/CodeDrawingElement';
import { ColumnElement, ColumnGroupElement } from './elements/column/ColumnElements';
import { ColumnItemPlugin } from './elements/column/columnLayout';
import { DateElement } from './elements/date/DateElement';
import {
  AudioElement, EmbedElement, FileElement, ImageElement, VideoElement,
} from './elements/media/MediaElements';
import { MIN_COLUMN_WIDTH, TableCellElement, TableElement, TableRowElement } from './elements/table/TableElements';
import { EquationElement, InlineEquationElement } from './elements/equation/EquationElements';
import { FootnoteDefinitionElement, FootnoteReferenceElement } from './elements/footnote/FootnoteElements';
import { MentionElement } from './elements/mention/MentionElement';
import { NoteLinkElement } from './elements/note_link/NoteLinkElement';
import { UploadSlotElement } from './menus/uploadSlotElement';
import { SelectAllPlugin } from './selectAll';
import * as N from './nodes';
import { toggleVisibility, ToggleVisibilityPlugin } from './toggleVisibility';

export { Editor, EditorContainer, EditorView } from './surface';

export const EDITOR_PLACEHOLDER = 'Type / for blocks';

/** Whether the selection sits in a code block (or, for maths, also in an equation). */
export const inCodeBlock = (editor: SlateEditor, extra: string[] = []) =>
  editor.api.some({ match: { type: [KEYS.codeBlock, ...extra] } });

const outsideCode = ({ editor }: { editor: SlateEditor }) => !inCodeBlock(editor);
const outsideCodeAndMaths = ({ editor }: { editor: SlateEditor }) => !inCodeBlock(editor, [KEYS.equation]);
type RuleOptions = { enabled?: (ctx: { editor: SlateEditor }) => boolean };
const guarded = <O extends object>(make: (o: O & RuleOptions) => AnyInputRule, options: O, enabled: RuleOptions['enabled']) =>
  make({ ...options, enabled });

/**
 * A missing path gives nothing instead of an error; views that remember a path
 * rely on it, and list normalising asks for the next sibling after every block
 * change. Paths are checked first: the framework's error message serialises the
 * whole editor, which cost most of a keystroke in a long or streaming note.
 */
const NodeProbePlugin = createSlatePlugin({ key: 'node-probe' }).overrideEditor(({ editor, api: { node } }) => ({
  api: {
    node: ((at: Parameters<typeof node>[0], options?: Parameters<typeof node>[1]) => {
      if (Array.isArray(at) && !NodeApi.has(editor, at)) return undefined;
      try {
        return node(at, options);
      } catch {
        return undefined;
      }
    }) as typeof node,
  },
}));

/**
 * "--" or "—" then "-", or "___" then space: the block becomes a rule and the
 * caret moves to a new empty paragraph after it. The typed marker goes, so no
 * stray text is stored inside the void rule.
 */
const horizontalRule = (variant: '-' | '_') =>
  createBlockStartInputRule({
    // In a code block the marker is code ("---" in YAML or a diff), not a rule.
    enabled: outsideCode,
    match: variant === '_' ? '___' : /^(--|—)$/,
    trigger: variant === '_' ? ' ' : '-',
    apply: ({ editor }, match) => {
      const block = editor.api.block();
      if (!block) return false;
      const [, path] = block;
      editor.tf.withoutNormalizing(() => {
        editor.tf.delete({ at: match.range });
        editor.tf.setNodes({ type: KEYS.hr }, { at: path });
        editor.tf.insertNodes({ type: KEYS.p, children: [{ text: '' }] }, { at: PathApi.next(path), select: true });
      });
      return true;
    },
  });

const headings = [H1Plugin, H2Plugin, H3Plugin, H4Plugin, H5Plugin, H6Plugin].map((plugin, i) =>
  plugin.configure({
    node: { component: N.HeadingElement },
    // Not in code: a "# " comment at the start of a code line must stay text.
    inputRules: [guarded(HeadingRules.markdown, {}, outsideCode)],
    rules: { break: { empty: 'reset' } },
    shortcuts: { toggle: { keys: `mod+alt+${i + 1}` } },
  }),
);

const BasicBlocksAndMarks = [
  ParagraphPlugin.withComponent(N.ParagraphElement),
  ...headings,
  BlockquotePlugin.configure({
    node: { component: N.BlockquoteElement },
    inputRules: [guarded(BlockquoteRules.markdown, {}, outsideCode)],
    shortcuts: { toggle: { keys: 'mod+shift+period' } },
  }),
  HorizontalRulePlugin.configure({
    node: { component: N.HrElement },
    inputRules: [horizontalRule('-'), horizontalRule('_')],
  }),
  BoldPlugin.configure({
    inputRules: [
      BoldRules.markdown({ variant: '*' }),
      BoldRules.markdown({ variant: '_' }),
      MarkComboRules.markdown({ variant: 'boldUnderline' }),
      MarkComboRules.markdown({ variant: 'boldItalicUnderline' }),
      MarkComboRules.markdown({ variant: 'italicUnderline' }),
    ],
    shortcuts: { toggle: { keys: 'mod+b' } },
  }),
  ItalicPlugin.configure({
    inputRules: [ItalicRules.markdown({ variant: '*' }), ItalicRules.markdown({ variant: '_' })],
    shortcuts: { toggle: { keys: 'mod+i' } },
  }),
  UnderlinePlugin.configure({ shortcuts: { toggle: { keys: 'mod+u' } } }),
  CodePlugin.configure({ inputRules: [CodeRules.markdown()], shortcuts: { toggle: { keys: 'mod+e' } } }),
  StrikethroughPlugin.configure({
    inputRules: [StrikethroughRules.markdown()],
    shortcuts: { toggle: { keys: 'mod+shift+x' } },
  }),
  SubscriptPlugin.configure({ inputRules: [SubscriptRules.markdown()], shortcuts: { toggle: { keys: 'mod+comma' } } }),
  SuperscriptPlugin.configure({ inputRules: [SuperscriptRules.markdown()], shortcuts: { toggle: { keys: 'mod+period' } } }),
  HighlightPlugin.configure({
    inputRules: [HighlightRules.markdown({ variant: '==' }), HighlightRules.markdown({ variant: '≡' })],
    shortcuts: { toggle: { keys: 'mod+shift+h' } },
  }),
  KbdPlugin,
];

const LIST_TARGETS = [...KEYS.heading, KEYS.p, KEYS.blockquote, KEYS.codeBlock, KEYS.toggle, KEYS.img];

const listMarker: RenderNodeWrapper = ({ element }) => {
  if (!(element as Record<string, unknown>).listStyleType) return undefined;
  return ({ children }) => <N.ListMarker element={element}>{children}</N.ListMarker>;
};

const Lists = [
  IndentPlugin.configure({
    inject: { targetPlugins: LIST_TARGETS },
    options: { offset: 24, unit: 'px' },
  }),
  ListPlugin.configure({
    inject: { targetPlugins: LIST_TARGETS },
    inputRules: [
      guarded(BulletedListRules.markdown, { variant: '-' as const }, outsideCode),
      guarded(BulletedListRules.markdown, { variant: '*' as const }, outsideCode),
      guarded(OrderedListRules.markdown, { variant: '.' as const }, outsideCode),
      guarded(OrderedListRules.markdown, { variant: ')' as const }, outsideCode),
      guarded(TaskListRules.markdown, { checked: false }, outsideCode),
      guarded(TaskListRules.markdown, { checked: true }, outsideCode),
    ],
    render: { belowNodes: listMarker },
  }),
];

const Links = [
  LinkPlugin.configure({
    node: { component: N.LinkElement },
    inputRules: [
      LinkRules.markdown(),
      LinkRules.autolink({ variant: 'space' }),
      LinkRules.autolink({ variant: 'break' }),
      LinkRules.autolink({ variant: 'paste' }),
    ],
    // The link editor listens for this while it is mounted (editable notes).
    options: { triggerFloatingLinkHotkeys: 'mod+shift+k' },
  }),
];

const CodeBlocks = [
  CodeBlockPlugin.configure({
    node: { component: CodeBlockElement },
    options: { lowlight: createLowlight(all) },
    inputRules: [guarded(CodeBlockRules.markdown, { on: 'match' as const }, outsideCode)],
    shortcuts: { toggle: { keys: 'mod+alt+8' } },
  }),
  CodeLinePlugin.withComponent(N.CodeLineElement),
  CodeSyntaxPlugin.withComponent(N.CodeSyntaxLeaf),
];

const Tables = [
  TablePlugin.configure({ node: { component: TableElement }, options: { minColumnWidth: MIN_COLUMN_WIDTH } }),
  TableRowPlugin.withComponent(TableRowElement),
  TableCellPlugin.withComponent(TableCellElement),
  TableCellHeaderPlugin.withComponent(TableCellElement),
];

const Toggles = [
  TogglePlugin.configure({ node: { component: N.ToggleElement }, render: { aboveNodes: toggleVisibility } }),
  ToggleVisibilityPlugin,
];

const Columns = [ColumnPlugin.withComponent(ColumnGroupElement), ColumnItemPlugin.withComponent(ColumnElement)];

const Maths = [
  InlineEquationPlugin.configure({
    node: { component: InlineEquationElement },
    inputRules: [guarded(MathRules.markdown, { variant: '$' as const }, outsideCodeAndMaths)],
  }),
  EquationPlugin.configure({
    node: { component: EquationElement },
    inputRules: [guarded(MathRules.markdown, { variant: '$$' as const, on: 'break' as const }, outsideCodeAndMaths)],
  }),
];

const Dates = [DatePlugin.withComponent(DateElement)];

// The comboboxes' input elements carry this page's mark: they sync like any
// node, and only the page that opened one draws its list.
const Footnotes = [
  FootnoteReferencePlugin.configure({
    node: { component: FootnoteReferenceElement },
    options: {
      triggerQuery: (editor: SlateEditor) => !inCodeBlock(editor),
      createComboboxInput: () => ({ type: KEYS.footnoteInput, owner: INPUT_OWNER, children: [{ text: '' }] }),
    },
  }),
  FootnoteDefinitionPlugin.withComponent(FootnoteDefinitionElement),
  FootnoteInputPlugin.withComponent(FootnoteInputElement),
];

const Emoji = [
  EmojiPlugin.configure({
    options: {
      triggerQuery: (editor: SlateEditor) => !inCodeBlock(editor),
      createComboboxInput: () => ({ type: KEYS.emojiInput, owner: INPUT_OWNER, children: [{ text: '' }] }),
    },
  }),
  EmojiInputPlugin.withComponent(EmojiInputElement),
];

const Mentions = [
  MentionPlugin.configure({
    node: { component: MentionElement },
    options: {
      trigger: '@',
      triggerPreviousCharPattern: MENTION_PREVIOUS_CHAR,
      triggerQuery: (editor: SlateEditor) => !inCodeBlock(editor),
      createComboboxInput: (trigger: string) => ({ type: KEYS.mentionInput, trigger, owner: INPUT_OWNER, children: [{ text: '' }] }),
    },
  }),
  MentionInputPlugin.withComponent(MentionInputElement),
];

/** A chip that opens another note. */
const NoteLinkPlugin = createPlatePlugin({
  key: 'note_link',
  node: { isElement: true, isInline: true, isVoid: true, isMarkableVoid: true, component: NoteLinkElement },
});

const FontMarks = [FontColorPlugin, FontBackgroundColorPlugin, FontSizePlugin, FontFamilyPlugin];

const Media = [
  ImagePlugin.withComponent(ImageElement),
  VideoPlugin.withComponent(VideoElement),
  AudioPlugin.withComponent(AudioElement),
  FilePlugin.withComponent(FileElement),
  MediaEmbedPlugin.withComponent(EmbedElement),
  PlaceholderPlugin.withComponent(UploadSlotElement),
];

const CodeDrawings = [CodeDrawingPlugin.withComponent(CodeDrawingElement)];

/** The transient anchor of an AI answer while it streams. */
const AiChatPlugin = createPlatePlugin({ key: KEYS.aiChat, node: { isElement: true, component: N.AiChatElement } });

const BaseKit: AnyPlatePlugin[] = [
  NodeProbePlugin as unknown as AnyPlatePlugin,
  LowestFirstPlugin as unknown as AnyPlatePlugin,
  ...BasicBlocksAndMarks,
  ...Lists,
  ...Links,
  ...CodeBlocks,
  ...Tables,
  ...Toggles,
  ...Columns,
  ...Maths,
  ...Dates,
  ...Footnotes,
  ...Emoji,
  ...Mentions,
  NoteLinkPlugin,
  ...FontMarks,
  ...Media,
  ...CodeDrawings,
  AiChatPlugin,
] as AnyPlatePlugin[];

/** Wherever a document is only shown: the base list and nothing else. */
export const ReaderKit: AnyPlatePlugin[] = BaseKit;

/** Blocks that a drag selection never takes on its own. */
const UNSELECTABLE = new Set<string>([KEYS.codeLine, KEYS.column, KEYS.td, KEYS.th]);

/** The tint over a selected block; tables and rows show their cells instead. */
function blockSelectionOverlay(props: Pick<PlateElementProps, 'attributes' | 'element'>) {
  const className = String((props.attributes as { className?: string }).className ?? '');
  if (!className.includes('slate-selectable') || props.element.type === KEYS.table || props.element.type === KEYS.tr) return null;
  return <N.BlockSelectionTint />;
}

const BlockSelection = BlockSelectionPlugin.configure(({ editor }) => ({
  render: { belowRootNodes: blockSelectionOverlay },
  options: {
    enableContextMenu: false,
    // mod+A is a text selection (SelectAllPlugin), which typing can replace.
    disableSelectAll: true,
    isSelectable: (element: TElement, path: number[]) =>
      !UNSELECTABLE.has(element.type) && !editor.api.block({ above: true, at: path, match: { type: KEYS.tr } }),
  },
}));

// Later issues fill these slots: the AI kit and the floating toolbar. Each is
// a plugin list; an empty slot costs nothing. The slash menu is in menus/.
import { AiKit } from '../ai/editor/AiKit';
export { AiKit };
export { FloatingToolbarKit };

const BlockPlaceholder = BlockPlaceholderPlugin.configure({
  options: {
    className: 'before:absolute before:cursor-text before:text-muted-foreground/70 before:content-[attr(placeholder)]',
    placeholders: { [KEYS.p]: EDITOR_PLACEHOLDER },
    query: ({ path }) => path.length === 1,
  },
});

/** The full editing kit of a note the user opens. */
export const MemoquayKit: AnyPlatePlugin[] = [
  ...BaseKit,
  TrailingBlockPlugin.configure({
    options: {
      type: KEYS.p,
      // Only the user's own edit of an editable document grows the paragraph:
      // a reader's copy, opening a note and others' changes never change it.
      insert: (editor: SlateEditor, { insert }: { insert: () => void }) => {
        if (!(editor as SlateEditor & { dom?: { readOnly?: boolean } }).dom?.readOnly && !isQuiet(editor)) insert();
      },
    },
  }),
  ExitBreakPlugin.configure({
    shortcuts: { insert: { keys: 'mod+enter' }, insertBefore: { keys: 'mod+shift+enter' } },
  }),
  AutoformatShortcutsPlugin,
  BlockSelection,
  SelectAllPlugin,
  KeyboardSelectionPlugin,
  ...MarkdownKit,
  ...CopilotKit,
  ...AiKit,
  ...SlashKit,
  ...FloatingToolbarKit,
  BlockPlaceholder,
] as AnyPlatePlugin[];
