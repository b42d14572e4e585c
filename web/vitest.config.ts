import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    environment: 'happy-dom',
    include: ['{app,frame,sync,workspace,editor,ui}/**/*.test.{ts,tsx}'],
    passWithNoTests: true,
  },
});
