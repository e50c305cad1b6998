import tailwindcss from '@tailwindcss/vite';
import vue from '@vitejs/plugin-vue';
import { defineConfig } from 'vite';

// The page is embedded into the program and served under a strict
// Content-Security-Policy: one module bundle, one stylesheet, nothing inline,
// no eval (Vue's runtime-only build; the SFC plugin compiles the templates).
export default defineConfig({
  plugins: [vue(), tailwindcss()],
  server: {
    host: '127.0.0.1',
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    sourcemap: false,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    // Icons are data URLs already; nothing else is small enough to be worth inlining.
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        // With one stylesheet Vite would call it style.css; keep it beside its bundle's name.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css'))
            ? 'assets/index-[hash][extname]'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  define: {
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  test: {
    include: ['tests/ui/**/*.test.js'],
    environment: 'node',
    // Limits that only stop a test that hangs: a loaded two-core machine, or
    // Node.js 18, takes several times as long as a quiet one.
    testTimeout: 30_000,
    expect: { poll: { timeout: 10_000 } },
  },
});
