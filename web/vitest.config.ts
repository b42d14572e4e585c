import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['{app,frame,sync,workspace,editor,ui,settings,notifications,sharing,ai,todo,draw,noteExport}/**/*.test.{ts,tsx}'],
    passWithNoTests: true,
    // The maths plugin imports KaTeX's style sheet; Vite, not Node, must load it.
    server: { deps: { inline: [/@platejs\/math/] } },
  },
});
