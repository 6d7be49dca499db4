import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';

export default defineConfig({
  plugins: [sveltekit()],
  build: {
    // Every file stays a file of its own: the program serves them from memory.
    assetsInlineLimit: 0,
    reportCompressedSize: false,
    // SvelteKit's own output step dominates the build; no need to say so each time.
    rolldownOptions: { checks: { bundlerTimings: false } }
  },
  // Component tests mount the browser build of Svelte.
  resolve: process.env.VITEST ? { conditions: ['browser'] } : undefined,
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts'],
    passWithNoTests: true
  }
});
