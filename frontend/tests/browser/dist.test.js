import assert from 'node:assert/strict'
import { readFile, readdir, stat } from 'node:fs/promises'
import { join, relative } from 'node:path'
import { describe, it } from 'node:test'
import { shellFiles } from '../../build/route-shells.js'
import { distDir } from './harness.js'
import { lookup } from './static-server.js'

async function filesUnder(folder) {
  const entries = await readdir(folder, { withFileTypes: true, recursive: true })
  return entries.filter((entry) => entry.isFile()).map((entry) => join(entry.parentPath ?? entry.path, entry.name))
}

// XML namespace names are identifiers that are never fetched.
const NAMESPACES = new Set([
  'http://www.w3.org/2000/svg',
  'http://www.w3.org/1999/xlink',
  'http://www.w3.org/1998/Math/MathML',
  'http://www.w3.org/XML/1998/namespace',
  'http://www.w3.org/2000/xmlns/',
])

describe('build output', () => {
  it('has one identical page shell per route of the main window, and one of its own for the recorder and credits', async () => {
    const shell = await readFile(join(distDir, 'index.html'), 'utf8')
    for (const file of shellFiles) assert.equal(await readFile(join(distDir, file), 'utf8'), shell, file)
    assert.match(shell, /<div id="app" class="isolate"><\/div>/)
    assert.match(shell, /<link rel="modulepreload"[^>]*href="\/assets\/main-[^"]+\.js"/)
    assert.match(shell, /rel="prefetch" href="\/assets\/DefaultLayout-/)
    for (const window of ['recorder', 'credits']) {
      const own = await readFile(join(distDir, window, 'index.html'), 'utf8')
      assert.match(own, new RegExp(`<script type="module"[^>]*src="/assets/${window}-[^"]+\\.js"`), window)
      assert.match(own, /<div id="app" class="isolate"><\/div>/, window)
      assert.doesNotMatch(own, /rel="prefetch"/, window)
    }
  })

  it('lets each window load only the modules its page needs', async () => {
    // The modules a shell loads at once: its entry and everything it preloads.
    async function loaded(shellFile) {
      const shell = await readFile(join(distDir, shellFile), 'utf8')
      const files = new Set([...shell.matchAll(/(?:src|href)="\/(assets\/[^"]+\.js)"/g)].map((match) => match[1]))
      const texts = await Promise.all([...files].map((file) => readFile(join(distDir, file), 'utf8')))
      return { bytes: texts.reduce((sum, text) => sum + Buffer.byteLength(text), 0), text: texts.join('\n') }
    }
    const main = await loaded('index.html')
    const recorder = await loaded('recorder/index.html')
    const credits = await loaded('credits/index.html')
    console.log(`script bytes loaded at start: main ${main.bytes}, recorder ${recorder.bytes}, credits ${credits.bytes}`)
    // The router's and the kit's own texts stay in the main window's modules.
    for (const marker of ['RouterView', 'nuxt-ui-colors']) {
      assert.ok(main.text.includes(marker), `main loads ${marker}`)
      assert.ok(!recorder.text.includes(marker) && !credits.text.includes(marker), `only main loads ${marker}`)
    }
    assert.ok(recorder.bytes < main.bytes / 2 && credits.bytes < main.bytes / 2)
  })

  it('holds no outside address', async () => {
    const found = []
    for (const file of await filesUnder(distDir)) {
      if (!/\.(html|js|css|json|svg)$/.test(file)) continue
      const text = await readFile(file, 'utf8')
      for (const [address] of text.matchAll(/(?:https?|wss?):\/\/[^\s"'`)<>\\]*/g)) {
        if (!NAMESPACES.has(address)) found.push(`${relative(distDir, file)}: ${address}`)
      }
      for (const [address] of text.matchAll(/(?<![\w:])\/\/[a-z0-9-]+\.[a-z]{2,}[^\s"'`)]*/gi)) {
        found.push(`${relative(distDir, file)}: ${address}`)
      }
    }
    assert.deepEqual(found, [])
  })

  it('ships the images and the typeface', async () => {
    const files = (await filesUnder(distDir)).map((file) => relative(distDir, file))
    assert.ok(files.includes('logo.png') && files.includes('whisper.webp'))
    assert.equal(files.filter((file) => file.endsWith('.woff2')).length, 4)
    const png = await readFile(join(distDir, 'logo.png'))
    assert.equal(png.subarray(1, 4).toString(), 'PNG')
  })

  it('reports the largest script module and the main style sheet', async () => {
    const sizes = []
    for (const file of await filesUnder(join(distDir, 'assets'))) {
      sizes.push({ file: relative(distDir, file), bytes: (await stat(file)).size })
    }
    const largestScript = sizes.filter(({ file }) => file.endsWith('.js')).sort((a, b) => b.bytes - a.bytes)[0]
    const mainStyle = sizes.find(({ file }) => /^assets\/main-.*\.css$/.test(file))
    console.log(`largest script module: ${largestScript.file} ${largestScript.bytes} bytes`)
    console.log(`main style sheet: ${mainStyle.file} ${mainStyle.bytes} bytes`)
    assert.ok(largestScript.file.startsWith('assets/main-'), "the main window's run-time module is the largest")
  })
})

describe('path lookup, as the app scheme serves it', () => {
  const cases = [
    ['/', '/index.html'],
    ['', '/index.html'],
    ['/index.html', '/index.html'],
    ['/recorder', '/recorder/index.html'],
    ['/credits', '/credits/index.html'],
    ['/recorder/', '/recorder/index.html'],
    ['/file', '/file/index.html'],
    ['/does/not/exist', '/index.html'],
    ['/%6Cogo.png', '/logo.png'],
    ['/200', '/200.html'],
  ]
  for (const [path, file] of cases) {
    it(`${JSON.stringify(path)} is served from ${file}`, async () => {
      assert.equal(await lookup(distDir, path), file)
    })
  }
})
