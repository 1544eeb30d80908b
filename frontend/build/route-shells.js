import { copyFile, mkdir } from 'node:fs/promises'
import { dirname, join } from 'node:path'

// The shell serves /recorder from /recorder/index.html and so on, so every
// route gets its own copy of the page shell; 200.html and 404.html are the
// fallbacks static hosts look for.
export const shellFiles = [
  '200.html',
  '404.html',
  'file/index.html',
  'history/index.html',
  'configuration/index.html',
  'recorder/index.html',
  'credits/index.html',
]

export function routeShells() {
  let outDir = 'dist'
  return {
    name: 'lirra:route-shells',
    apply: 'build',
    configResolved(config) {
      outDir = join(config.root, config.build.outDir)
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
