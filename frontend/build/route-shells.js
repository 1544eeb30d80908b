import { copyFile, mkdir } from 'node:fs/promises'
import { dirname, join, resolve } from 'node:path'

// The shell serves /file from /file/index.html and so on, so every route of
// the main window gets its own copy of its page shell; 200.html and 404.html
// are the fallbacks static hosts look for. The recorder and credits windows
// have shells of their own (recorder/index.html, credits/index.html), built
// from their own entries.
export const shellFiles = ['200.html', '404.html', 'file/index.html', 'history/index.html', 'configuration/index.html']

export function routeShells() {
  let outDir = 'dist'
  return {
    name: 'lirra:route-shells',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir)
    },
    async closeBundle() {
      const source = join(outDir, 'index.html')
      for (const file of shellFiles) {
        const target = join(outDir, file)
        await mkdir(dirname(target), { recursive: true })
        await copyFile(source, target)
      }
    },
  }
}
