import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { modelAnswers } from './fixtures.js'
import { calls, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const activeLinks = (page) =>
  page.$$eval('nav a.sidebar-active', (links) => links.map((link) => link.textContent.trim()))

describe('main window layout', () => {
  it('shows the Models page in the sidebar layout at the root, with only its link active', async () => {
    const page = await harness.open('/', modelAnswers())
    await page.getByRole('heading', { name: 'Models' }).waitFor()
    assert.deepEqual(await activeLinks(page), ['Models'])
    assert.equal(await page.$$eval('nav a', (links) => links.map((link) => link.textContent.trim()).join('|')), 'Models|Audio file|History|Configuration')
    const logo = page.locator('aside img[alt="lirra"]')
    assert.equal(await logo.evaluate((image) => image.complete && image.naturalWidth > 0), true)
    assert.deepEqual(page.errors, [])
  })

  it('moves between pages without reloading and moves the highlight', async () => {
    const page = await harness.open('/', { ...modelAnswers(), get_transcription_history: { ok: [] } })
    await page.getByRole('heading', { name: 'Models' }).waitFor()
    await page.evaluate(() => (window.__sameDocument = true))
    await page.getByRole('link', { name: 'History' }).click()
    await page.getByText('No transcriptions yet').waitFor()
    assert.equal(new URL(page.url()).pathname, '/history')
    assert.equal(await page.evaluate(() => window.__sameDocument), true)
    assert.deepEqual(await activeLinks(page), ['History'])
  })

  it('highlights no link on an address that is none of the four paths exactly', async () => {
    const page = await harness.open('/history/', { get_transcription_history: { ok: [] } })
    await page.getByText('No transcriptions yet').waitFor()
    assert.deepEqual(await activeLinks(page), [])
  })

  it('starts dragging the window from the strip at the top', async () => {
    const page = await harness.open('/', modelAnswers({ 'plugin:window|start_dragging': { ok: null } }))
    await page.getByRole('heading', { name: 'Models' }).waitFor()
    const strip = await page.locator('.titlebar').boundingBox()
    assert.deepEqual([strip.x, strip.y, strip.width, strip.height], [0, 0, 650 - 16, 30])
    await page.mouse.move(300, 10)
    await page.mouse.down()
    await page.mouse.up()
    assert.equal((await calls(page, 'plugin:window|start_dragging')).length, 1)
  })

  it('shows the not-found page without the sidebar, and "Go home" leads to the Models page', async () => {
    const page = await harness.open('/does/not/exist', modelAnswers())
    await page.getByRole('heading', { name: 'Page not found' }).waitFor()
    await harness.shot(page, 'not-found')
    assert.equal(await page.locator('aside').count(), 0)
    assert.ok(await page.getByText("Sorry, we couldn't find the page you're looking for.").isVisible())
    await page.getByRole('link', { name: 'Go home' }).click()
    await page.getByRole('heading', { name: 'Models' }).waitFor()
    assert.equal(await page.locator('aside').count(), 1)
  })
})

describe('credits window', () => {
  it('shows the logo, the version line and the credit; the logo wiggles only under the pointer', async () => {
    const page = await harness.open('/credits', {}, { viewport: { width: 500, height: 180 } })
    const logo = page.locator('img[alt="lirra"]')
    await logo.waitFor()
    await page.mouse.move(5, 5)
    await harness.shot(page, 'credits')
    const animation = () => logo.evaluate((image) => getComputedStyle(image).animationName)
    assert.equal(await animation(), 'none')
    assert.equal((await page.locator('span.italic, .italic span').allTextContents()).map((text) => text.trim()).join('|'), 'V.1.0|Made by the Lirra team')
    await logo.hover()
    assert.equal(await animation(), 'wiggle')
    await page.mouse.move(5, 5)
    assert.equal(await animation(), 'none')
    const box = await logo.boundingBox()
    assert.deepEqual([box.width, box.height], [84, 84])
  })
})
