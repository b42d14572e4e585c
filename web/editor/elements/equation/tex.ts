// How maths is typeset. KaTeX is loaded the first time a note shows maths.
import type { KatexOptions } from 'katex';

/**
 * The typesetting options of both equation kinds. A fresh object each time:
 * KaTeX writes definitions made with \gdef into `macros`, and one equation's
 * definitions must not leak into the next.
 */
export function katexOptions(): KatexOptions {
  return {
    displayMode: true,
    errorColor: '#cc0000',
    macros: { '\\f': '#1f(#2)' },
    output: 'htmlAndMathml',
    strict: 'warn',
    throwOnError: false,
    // Any collaborator writes these: no \href, \includegraphics or \htmlData.
    trust: false,
  };
}

type Katex = typeof import('katex').default;
let katexLoad: Promise<Katex> | null = null;

export function loadKatex(): Promise<Katex> {
  katexLoad ??= Promise.all([import('katex'), import('katex/dist/katex.min.css')]).then(([m]) => m.default);
  return katexLoad;
}

/** The markup of `tex`, errors drawn in place rather than thrown. */
export function texToHtml(katex: Katex, tex: string): string {
  try {
    return katex.renderToString(tex, katexOptions());
  } catch (error) {
    // Only a fault in KaTeX itself gets here (parse errors are drawn).
    console.warn('[editor] maths rendering failed', error);
    return '';
  }
}
