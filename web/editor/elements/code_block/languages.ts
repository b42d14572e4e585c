// The languages a code block offers, in the order the picker lists them.

export type CodeLanguage = { label: string; value: string };

const pairs: Array<[string, string]> = [
  ['Auto', 'auto'], ['Plain Text', 'plaintext'], ['ABAP', 'abap'], ['Agda', 'agda'], ['Arduino', 'arduino'],
  ['ASCII Art', 'ascii'], ['Assembly', 'x86asm'], ['Bash', 'bash'], ['BASIC', 'basic'], ['BNF', 'bnf'], ['C', 'c'],
  ['C#', 'csharp'], ['C++', 'cpp'], ['Clojure', 'clojure'], ['CoffeeScript', 'coffeescript'], ['Coq', 'coq'],
  ['CSS', 'css'], ['Dart', 'dart'], ['Dhall', 'dhall'], ['Diff', 'diff'], ['Docker', 'dockerfile'], ['EBNF', 'ebnf'],
  ['Elixir', 'elixir'], ['Elm', 'elm'], ['Erlang', 'erlang'], ['F#', 'fsharp'], ['Flow', 'flow'], ['Fortran', 'fortran'],
  ['Gherkin', 'gherkin'], ['GLSL', 'glsl'], ['Go', 'go'], ['GraphQL', 'graphql'], ['Groovy', 'groovy'],
  ['Haskell', 'haskell'], ['HCL', 'hcl'], ['HTML', 'html'], ['Idris', 'idris'], ['Java', 'java'],
  ['JavaScript', 'javascript'], ['JSON', 'json'], ['Julia', 'julia'], ['Kotlin', 'kotlin'], ['LaTeX', 'latex'],
  ['Less', 'less'], ['Lisp', 'lisp'], ['LiveScript', 'livescript'], ['LLVM IR', 'llvm'], ['Lua', 'lua'],
  ['Makefile', 'makefile'], ['Markdown', 'markdown'], ['Markup', 'markup'], ['MATLAB', 'matlab'],
  ['Mathematica', 'mathematica'], ['Mermaid', 'mermaid'], ['Nix', 'nix'], ['Notion Formula', 'notion'],
  ['Objective-C', 'objectivec'], ['OCaml', 'ocaml'], ['Pascal', 'pascal'], ['Perl', 'perl'], ['PHP', 'php'],
  ['PowerShell', 'powershell'], ['Prolog', 'prolog'], ['Protocol Buffers', 'protobuf'], ['PureScript', 'purescript'],
  ['Python', 'python'], ['R', 'r'], ['Racket', 'racket'], ['Reason', 'reasonml'], ['Ruby', 'ruby'], ['Rust', 'rust'],
  ['Sass', 'scss'], ['Scala', 'scala'], ['Scheme', 'scheme'], ['SCSS', 'scss'], ['Shell', 'shell'],
  ['Smalltalk', 'smalltalk'], ['Solidity', 'solidity'], ['SQL', 'sql'], ['Swift', 'swift'], ['TOML', 'toml'],
  ['TypeScript', 'typescript'], ['VB.Net', 'vbnet'], ['Verilog', 'verilog'], ['VHDL', 'vhdl'],
  ['Visual Basic', 'vbnet'], ['WebAssembly', 'wasm'], ['XML', 'xml'], ['YAML', 'yaml'],
];

export const CODE_LANGUAGES: readonly CodeLanguage[] = pairs.map(([label, value]) => ({ label, value }));

/** What the picker's button shows: the first label of the stored value, the value itself when unknown. */
export function languageLabel(lang: string | undefined): string {
  if (!lang) return 'Plain Text';
  return CODE_LANGUAGES.find((l) => l.value === lang)?.label ?? lang;
}

/** The picker's search: labels and values, ignoring case. */
export function filterLanguages(query: string): CodeLanguage[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...CODE_LANGUAGES];
  return CODE_LANGUAGES.filter((l) => l.label.toLowerCase().includes(q) || l.value.includes(q));
}
