// Text substitutions of the editing kit ("autoformatShortcuts"): typographic
// replacements that fire on a pattern's last character, never inside code.
import { createSlatePlugin, createTextSubstitutionInputRule, KEYS, type SlateEditor } from 'platejs';

type Pattern = { format: string | [string, string]; match: string | string[] };

const group = (patterns: Pattern[]) =>
  createTextSubstitutionInputRule({
    enabled: ({ editor }: { editor: SlateEditor }) => !editor.api.some({ match: { type: KEYS.codeBlock } }),
    patterns,
  });

const digits = (prefix: string, forms: string) => [...forms].map((format, i) => ({ format, match: `${prefix}${i}` }));

/** The groups in the order they are tried. */
export const SUBSTITUTION_GROUPS: Pattern[][] = [
  [
    { format: '™', match: ['(tm)', '(TM)'] },
    { format: '®', match: ['(r)', '(R)'] },
    { format: '©', match: ['(c)', '(C)'] },
  ],
  [
    { format: '™', match: '&trade;' },
    { format: '®', match: '&reg;' },
    { format: '©', match: '&copy;' },
    { format: '§', match: '&sect;' },
  ],
  [
    { format: '→', match: '->' },
    { format: '←', match: '<-' },
    { format: '⇒', match: '=>' },
    { format: '⇐', match: ['<=', '≤='] },
  ],
  [
    { format: '≯', match: '!>' },
    { format: '≮', match: '!<' },
    { format: '≥', match: '>=' },
    { format: '≤', match: '<=' },
    { format: '≱', match: '!>=' },
    { format: '≰', match: '!<=' },
  ],
  [
    { format: '≠', match: '!=' },
    { format: '≡', match: '==' },
    { format: '≢', match: ['!==', '≠='] },
    { format: '≈', match: '~=' },
    { format: '≉', match: '!~=' },
  ],
  [
    ['½', '1/2'], ['⅓', '1/3'], ['¼', '1/4'], ['⅕', '1/5'], ['⅙', '1/6'], ['⅐', '1/7'], ['⅛', '1/8'], ['⅑', '1/9'],
    ['⅒', '1/10'], ['⅔', '2/3'], ['⅖', '2/5'], ['¾', '3/4'], ['⅗', '3/5'], ['⅜', '3/8'], ['⅘', '4/5'], ['⅚', '5/6'],
    ['⅝', '5/8'], ['⅞', '7/8'],
  ].map(([format, match]) => ({ format, match })),
  [
    { format: '±', match: '+-' },
    { format: '‰', match: '%%' },
    { format: '‱', match: ['%%%', '‰%'] },
  ],
  [
    { format: '»', match: '>>' },
    { format: '«', match: '<<' },
  ],
  [
    { format: ['“', '”'], match: '"' },
    { format: ['‘', '’'], match: "'" },
  ],
  digits('~', '₀₁₂₃₄₅₆₇₈₉'),
  [
    { format: '₊', match: '~+' },
    { format: '₋', match: '~-' },
  ],
  digits('^', '⁰¹²³⁴⁵⁶⁷⁸⁹'),
  [
    { format: '°', match: '^o' },
    { format: '⁺', match: '^+' },
    { format: '⁻', match: '^-' },
  ],
];

export const AutoformatShortcutsPlugin = createSlatePlugin({
  key: 'autoformatShortcuts',
  inputRules: SUBSTITUTION_GROUPS.map(group),
});
