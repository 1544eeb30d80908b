import { readFile } from 'node:fs/promises'
import { fileURLToPath } from 'node:url'

const mainShell = fileURLToPath(new URL('../index.html', import.meta.url))

// The recorder and credits windows' page shells: the main window's
// index.html with the window's own entry module in place of the main one.
export const windowShells = Object.fromEntries(
  ['recorder', 'credits'].map((window) => [window, fileURLToPath(new URL(`../${window}/index.html`, import.meta.url))]),
)

export function windowShellFiles() {
  const windowOf = new Map(Object.entries(windowShells).map(([window, path]) => [path, window]))
  return {
    name: 'lirra:window-shells',
    enforce: 'pre',
    resolveId(id) {
      return windowOf.has(id) ? id : null
    },
    async load(id) {
      const window = windowOf.get(id)
      if (!window) return null
      const html = await readFile(mainShell, 'utf8')
      return html.replace('/src/main.js', `/src/${window}.js`)
    },
  }
}
