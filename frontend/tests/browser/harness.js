import { mkdir, mkdtemp, rm } from 'node:fs/promises'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { installMockIpc } from './mock-ipc.js'
import { startStaticServer } from './static-server.js'

const here = dirname(fileURLToPath(import.meta.url))
export const distDir = process.env.LIRRA_FRONTEND_DIST ?? join(here, '..', '..', 'dist')
// The build folder keeps them when the suite runs under ctest.
export const shotsDir = process.env.LIRRA_SCREENSHOTS ?? join(here, '..', '..', 'test-results', 'screenshots')
const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js')

const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium'

// One headless Chromium and one static server for a test file; `close` ends
// both and removes the browser profile, whatever happened.
export async function startHarness() {
  const profile = await mkdtemp(join(tmpdir(), 'lirra-chromium-'))
  const server = await startStaticServer(distDir)
  let browser
  try {
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: CHROMIUM,
      headless: true,
      viewport: { width: 650, height: 600 },
      colorScheme: 'dark',
      permissions: ['clipboard-read', 'clipboard-write'],
      args: [
        '--no-sandbox',
        '--disable-gpu',
        '--disable-quic',
        '--no-first-run',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--use-fake-ui-for-media-stream',
        '--use-fake-device-for-media-stream',
        '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
      ],
    })
  } catch (error) {
    await server.close()
    await rm(profile, { recursive: true, force: true })
    throw error
  }
  await mkdir(shotsDir, { recursive: true })

  async function close() {
    await browser.close().catch(() => {})
    await server.close()
    await rm(profile, { recursive: true, force: true })
  }

  // A page whose bridge answers from `answers`. Host names resolve nowhere
  // (see the launch flags), and any request that leaves the test server is
  // recorded in page.errors.
  async function open(path, answers = {}, { viewport, before, colorScheme } = {}) {
    const page = await browser.newPage()
    if (colorScheme) await page.emulateMedia({ colorScheme })
    const errors = []
    page.on('pageerror', (error) => errors.push(error))
    page.on('request', (request) => {
      const url = request.url()
      if (!url.startsWith(server.origin) && !url.startsWith('data:') && !url.startsWith('blob:')) {
        errors.push(new Error(`outside request: ${url}`))
      }
    })
    if (viewport) await page.setViewportSize(viewport)
    await page.addInitScript(installMockIpc, answers)
    // `before`: a function run in the page, or a function and its argument.
    if (before) await page.addInitScript(...[before].flat())
    await page.goto(server.origin + path)
    page.errors = errors
    return page
  }

  async function shot(page, name) {
    await page.waitForTimeout(500) // let 400 ms transitions end
    await page.screenshot({ path: join(shotsDir, `${name}.png`) })
  }

  return { browser, origin: server.origin, open, shot, close }
}

// The accessibility rules of WCAG 2 A and AA that axe-core checks, contrast
// and the names of controls among them; one line per failing element.
export async function accessibilityFaults(page) {
  await page.addScriptTag({ path: axeSource })
  const violations = await page.evaluate(() =>
    window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'] } }).then((result) =>
      result.violations.flatMap((violation) =>
        violation.nodes.map((node) => `${violation.id}: ${node.target.join(' ')}: ${node.failureSummary.replace(/\s+/g, ' ')}`),
      ),
    ),
  )
  return violations
}

// Waits until fn (run in the page) returns a truthy value.
export const until = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 15000 })

export const calls = (page, cmd) =>
  page.evaluate((name) => window.__LIRRA_TEST__.calls.filter((call) => call.cmd === name), cmd)

// Relative luminance of an "rgb(r, g, b)" colour, and the WCAG contrast of two.
export function luminance(colour) {
  const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((value) => {
    const c = Number(value) / 255
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4
  })
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}

export function contrast(a, b) {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (light + 0.05) / (dark + 0.05)
}
