import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import ui from '@nuxt/ui/vite'
import appConfig from './src/app.config.js'
import { pageIcons } from './build/icons.js'
import { pageShell } from './build/page-shell.js'
import { routeShells } from './build/route-shells.js'
import { stripDocLinks } from './build/strip-doc-links.js'
import { windowShellFiles, windowShells } from './build/window-shells.js'

const local = (path) => fileURLToPath(new URL(path, import.meta.url))

export default defineConfig({
  plugins: [
    vue(),
    ui({
      ui: appConfig.ui,
      colorMode: false,
      autoImport: false,
      dts: false,
      icon: { mode: 'svg', clientBundle: { icons: pageIcons } },
      // Only the kit components the pages use reach the style sheet.
      experimental: { componentDetection: true },
    }),
    windowShellFiles(),
    pageShell(),
    routeShells(),
    stripDocLinks(),
  ],
  resolve: {
    alias: [
      // The offline build of the icon component knows no icon service; the
      // shim adds the one helper the kit expects from the full build.
      { find: /^@iconify\/vue$/, replacement: local('./src/theme/iconify-offline.js') },
      { find: '@', replacement: local('./src') },
    ],
  },
  build: {
    // One entry per window: the recorder and credits windows load only what
    // their page needs, not the main window's router and component kit.
    rollupOptions: {
      input: {
        main: local('./index.html'),
        ...windowShells,
      },
      // Vue itself, which every window loads, in a module of its own name.
      output: { manualChunks: { vue: ['vue'] } },
    },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 600,
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.js'],
    setupFiles: ['tests/unit/setup.js'],
  },
})
