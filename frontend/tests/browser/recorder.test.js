import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { calls, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const answers = () => ({
  get_recorder_shortcut: { ok: '⌃+Space' },
  start_recording: { ok: '/tmp/lirra_audio/recording_20240101_120000.wav' },
  stop_recording_and_transcribe: { hold: true },
})

// Share of the canvas pixels that something was drawn on.
const drawnShare = (page) =>
  page.evaluate(() => {
    const canvas = document.querySelector('canvas')
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height)
    let drawn = 0
    for (let i = 3; i < data.length; i += 4) if (data[i] > 0) drawn++
    return drawn / (data.length / 4)
  })

// Contrast between the strongest drawn pixel, laid over the page, and the page.
const lineContrast = (page) =>
  page.evaluate(() => {
    const canvas = document.querySelector('canvas')
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height)
    let strongest = 0
    for (let i = 3; i < data.length; i += 4) if (data[i] > data[strongest + 3]) strongest = i - 3
    const page = getComputedStyle(document.documentElement).backgroundColor.match(/[\d.]+/g).map(Number)
    const alpha = data[strongest + 3] / 255
    const line = [0, 1, 2].map((c) => data[strongest + c] * alpha + page[c] * (1 - alpha))
    const luminance = (rgb) => {
      const [r, g, b] = rgb.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4))
      return 0.2126 * r + 0.7152 * g + 0.0722 * b
    }
    const [light, dark] = [luminance(line), luminance(page)].sort((a, b) => b - a)
    return (light + 0.05) / (dark + 0.05)
  })

async function openRecorder(colorScheme) {
  const page = await harness.open('/recorder', answers(), { viewport: { width: 500, height: 160 }, colorScheme })
  await until(page, () => window.__LIRRA_TEST__.subscribed().length === 4)
  return page
}

describe('Recorder page', () => {
  it('shows the two badges and a blank animation area when idle', async () => {
    const page = await openRecorder()
    const badges = await page.locator('kbd').allTextContents()
    assert.deepEqual(badges.map((text) => text.trim()), ['⌃ + Space', 'Esc'])
    assert.equal(await page.locator('canvas').evaluate((canvas) => canvas.clientHeight), 120)
    assert.equal(await drawnShare(page), 0)
    await harness.shot(page, 'recorder-idle')
  })

  it('draws the live lines while recording, the calm ones while transcribing, and nothing after', async () => {
    const page = await openRecorder()
    await page.evaluate(() => window.__LIRRA_TEST__.emit('start-recording'))
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'start_recording'))
    await page.waitForTimeout(600)
    assert.ok((await drawnShare(page)) > 0.01, 'lines drawn while recording')
    await harness.shot(page, 'recorder-recording')

    await page.evaluate(() => window.__LIRRA_TEST__.emit('stop-recording'))
    await until(page, () => window.__LIRRA_TEST__.heldCount('stop_recording_and_transcribe') === 1)
    await page.waitForTimeout(300)
    assert.ok((await drawnShare(page)) > 0.01, 'lines drawn while transcribing')
    await harness.shot(page, 'recorder-transcribing')

    await page.evaluate(() => window.__LIRRA_TEST__.settle('stop_recording_and_transcribe', { ok: 'hello' }))
    await until(page, () => {
      const canvas = document.querySelector('canvas')
      return canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data.every((value) => value === 0)
    })
    assert.equal((await calls(page, 'stop_recording_and_transcribe')).length, 1)
    assert.deepEqual(page.errors, [])
  })

  it('updates the Stop badge when the shortcut changes', async () => {
    const page = await openRecorder()
    await page.evaluate(() => {
      window.__LIRRA_TEST__.answers.get_recorder_shortcut = { ok: '⌘+⇧+R' }
      window.__LIRRA_TEST__.emit('shortcut-changed')
    })
    await page.locator('kbd', { hasText: '⌘ + ⇧ + R' }).waitFor()
  })

  for (const colorScheme of ['light', 'dark']) {
    it(`draws lines that stand out from the ${colorScheme} page`, async () => {
      const page = await openRecorder(colorScheme)
      await page.evaluate(() => window.__LIRRA_TEST__.emit('stop-recording'))
      await until(page, () => window.__LIRRA_TEST__.heldCount('stop_recording_and_transcribe') === 1)
      await page.waitForTimeout(300)
      const contrast = await lineContrast(page)
      assert.ok(contrast >= 3, `contrast of the lines ${contrast.toFixed(2)}`)
      await harness.shot(page, `recorder-transcribing-${colorScheme}`)
    })
  }
})
