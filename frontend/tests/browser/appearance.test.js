import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { catalogue, configurationAnswers, installLongHistory, modelAnswers, records } from './fixtures.js'
import { accessibilityFaults, luminance, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const audio = { name: 'meeting-notes.wav', mimeType: 'audio/wav', buffer: Buffer.from([82, 73, 70, 70]) }
const longRecord = { id: 'c3', text: 'Une dictée plus longue. '.repeat(20).trim(), model: 'Small', timestamp: 1699900000, audio_path: null }

async function choose(page) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('.areafile').click()])
  await chooser.setFiles(audio)
}

// Every page in the state that shows most of its controls.
const pages = [
  {
    name: 'models',
    path: '/',
    answers: modelAnswers({ get_downloading_model: { ok: 'Medium' }, get_download_progress: { ok: 42 } }),
    ready: (page) => page.getByText('42%').waitFor(),
  },
  {
    name: 'file-idle',
    path: '/file',
    ready: (page) => page.getByText('Click to upload').waitFor(),
  },
  {
    name: 'file-chosen',
    path: '/file',
    ready: async (page) => {
      await choose(page)
      await page.getByRole('button', { name: 'Transcribe' }).waitFor()
    },
  },
  {
    name: 'file-result',
    path: '/file',
    answers: { transcribe_audio_file: { ok: 'Deux croissants et une baguette, s’il vous plaît.' } },
    ready: async (page) => {
      await choose(page)
      await page.getByRole('button', { name: 'Transcribe' }).click()
      await page.getByRole('button', { name: 'Transcribe another file' }).waitFor()
    },
  },
  {
    name: 'history',
    path: '/history',
    answers: { get_transcription_history: { ok: [...records, longRecord] } },
    ready: (page) => page.getByRole('button', { name: 'Show more' }).first().waitFor(),
  },
  {
    name: 'history-long',
    path: '/history',
    before: [installLongHistory, 10000],
    ready: async (page) => {
      await page.locator('.w-96').first().waitFor()
      await page.locator('main').evaluate((main) => (main.scrollTop = main.scrollHeight / 2))
      await until(page, () => document.querySelector('main .w-96 p')?.textContent.match(/^Dictée [4-6]\d{3}\./))
    },
  },
  {
    name: 'history-empty',
    path: '/history',
    answers: { get_transcription_history: { ok: [] } },
    ready: (page) => page.getByText('No transcriptions yet').waitFor(),
  },
  {
    name: 'configuration',
    path: '/configuration',
    answers: configurationAnswers({ set_recorder_shortcut: { err: 'Le raccourci ⌘+Q est réservé par le système' }, get_system_settings: { ok: { launch_on_login: true } } }),
    ready: async (page) => {
      await until(page, () => document.querySelector('input')?.value === '⌃ + Space')
      // A refused capture puts the red error line on the page too.
      await page.locator('input').first().click()
      await page.keyboard.press('Meta+KeyQ')
      await page.getByText('Language', { exact: true }).click()
      await page.locator('[data-field="shortcut-error"]').waitFor()
    },
  },
  {
    name: 'recorder',
    path: '/recorder',
    viewport: { width: 500, height: 160 },
    answers: { get_recorder_shortcut: { ok: '⌃+Space' } },
    ready: (page) => until(page, () => document.querySelector('[data-badge="stop"]')?.textContent.includes('Space')),
  },
  {
    name: 'credits',
    path: '/credits',
    viewport: { width: 500, height: 180 },
    ready: (page) => page.getByText('V.1.0').waitFor(),
  },
  {
    name: 'not-found',
    path: '/does/not/exist',
    ready: (page) => page.getByRole('heading', { name: 'Page not found' }).waitFor(),
  },
]

for (const colorScheme of ['light', 'dark']) {
  describe(`every page in the ${colorScheme} colour scheme`, () => {
    for (const { name, path, answers = {}, viewport, before, ready } of pages) {
      it(`${name}: follows the scheme, is readable and names every control`, async () => {
        const page = await harness.open(path, answers, { viewport, colorScheme, before })
        await ready(page)
        await page.mouse.move(0, 0)
        await harness.shot(page, `${name}-${colorScheme}`)
        assert.equal(await page.evaluate(() => document.documentElement.className), colorScheme)
        const background = await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor)
        if (colorScheme === 'light') assert.ok(luminance(background) > 0.8, `light page background ${background}`)
        else assert.ok(luminance(background) < 0.02, `dark page background ${background}`)
        assert.deepEqual(await accessibilityFaults(page), [])
        assert.deepEqual(page.errors, [])
      })
    }
  })
}

describe('colour mode', () => {
  it('follows a change of the system appearance at once, kit and app surfaces alike', async () => {
    const page = await harness.open('/', modelAnswers({ get_available_models: { ok: catalogue } }))
    await page.getByRole('heading', { name: 'Models' }).waitFor()
    const colours = () =>
      page.evaluate(() => ({
        mode: document.documentElement.className,
        page: getComputedStyle(document.querySelector('aside')).backgroundColor,
        text: getComputedStyle(document.querySelector('h1')).color,
      }))
    const dark = await colours()
    await page.emulateMedia({ colorScheme: 'light' })
    await until(page, () => document.documentElement.className === 'light')
    const light = await colours()
    assert.equal(dark.mode, 'dark')
    assert.ok(luminance(dark.page) < 0.02 && luminance(dark.text) > 0.8, JSON.stringify(dark))
    assert.ok(luminance(light.page) > 0.8 && luminance(light.text) < 0.05, JSON.stringify(light))
  })
})
