import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig(({ mode }) => ({
  plugins: [sveltekit()],
  build: {
    // Every file stays a file of its own: the program serves them from memory.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    // SvelteKit's own output step dominates the build; no need to say so each time.
    rolldownOptions: { checks: { bundlerTimings: false } }
  },
  // Component tests (Vitest runs in mode "test") mount the browser build of Svelte.
  resolve: mode === 'test' ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    passWithNoTests: true
  }
}));
