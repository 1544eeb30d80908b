import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { calls, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const audio = { name: 'interview-with-the-bakery-owner-part-one-final.wav', mimeType: 'audio/wav', buffer: Buffer.from([82, 73, 70, 70, 0, 255]) }
const view = (page) => page.locator('.areafile').getAttribute('data-view')
const pickerOpens = (page) =>
  page.waitForEvent('filechooser', { timeout: 1500 }).then(
    () => true,
    () => false,
  )

describe('Audio file page', () => {
  it('goes through its four views and back to idle', async () => {
    const page = await harness.open('/file', {
      transcribe_audio_file: { hold: true },
      get_available_models: { ok: [] },
      get_installed_models: { ok: { models: [], active_model: null } },
      get_downloading_model: { ok: null },
    })
    const area = page.locator('.areafile')
    await page.getByText('Click to upload').waitFor()
    assert.equal(await view(page), 'idle')
    await harness.shot(page, 'file-idle')

    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), area.click()])
    await chooser.setFiles(audio)
    await page.getByRole('button', { name: 'Transcribe' }).waitFor()
    assert.ok(await page.getByText('interview-with-the-bakery-owner-part-one...').isVisible())
    await harness.shot(page, 'file-chosen')
    const opened = pickerOpens(page)
    await area.click({ position: { x: 10, y: 10 } })
    assert.equal(await opened, false, 'a click on the area in the chosen view opens no picker')

    await page.getByRole('button', { name: 'Transcribe' }).click()
    await page.getByText('Transcribing your audio file...').waitFor()
    await harness.shot(page, 'file-transcribing')
    assert.deepEqual((await calls(page, 'transcribe_audio_file'))[0].args, {
      fileData: [82, 73, 70, 70, 0, 255],
      fileName: audio.name,
    })

    // The transcription outlives the page: leave and come back.
    await page.getByRole('link', { name: 'Models' }).click()
    await page.getByRole('heading', { name: 'Models' }).waitFor()
    await page.getByRole('link', { name: 'Audio file' }).click()
    await page.getByText('Transcribing your audio file...').waitFor()

    const text = 'Bonjour, je voudrais deux croissants et une baguette.'
    await page.evaluate((answer) => window.__LIRRA_TEST__.settle('transcribe_audio_file', { ok: answer }), text)
    await page.getByText(`${text.length} characters`).waitFor()
    assert.equal(await page.locator('textarea').inputValue(), text)
    assert.equal(await page.locator('textarea').isDisabled(), true)
    await harness.shot(page, 'file-result')

    const copyIcon = () => page.locator('[aria-label="Copy to clipboard"] svg').innerHTML()
    const idleIcon = await copyIcon()
    await page.getByRole('button', { name: 'Copy to clipboard' }).click()
    await until(page, (icon) => document.querySelector('[aria-label="Copy to clipboard"] svg').innerHTML !== icon, idleIcon)
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text)
    await page.waitForTimeout(2100)
    assert.equal(await copyIcon(), idleIcon, 'the check icon goes back after 2 s')

    await page.getByRole('button', { name: 'Transcribe another file' }).click()
    await page.getByText('Click to upload').waitFor()
    assert.equal(await page.locator('input[type=file]').inputValue(), '')

    // The same file can be chosen again.
    const [again] = await Promise.all([page.waitForEvent('filechooser'), area.click()])
    await again.setFiles(audio)
    await page.getByRole('button', { name: 'Transcribe' }).waitFor()
    assert.deepEqual(page.errors, [])
  })

  it('shows the failure text as a result, and an empty answer brings back the Transcribe button', async () => {
    const page = await harness.open('/file', {
      transcribe_audio_file: [{ ok: '' }, { err: 'Aucun modèle actif' }],
    })
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('.areafile').click()])
    await chooser.setFiles({ ...audio, name: 'silence.wav' })
    await page.getByRole('button', { name: 'Transcribe' }).click()
    await until(page, () => window.__LIRRA_TEST__.calls.length === 1)
    await page.getByRole('button', { name: 'Transcribe' }).waitFor()
    assert.equal(await view(page), 'chosen')

    await page.getByRole('button', { name: 'Transcribe' }).click()
    const failure = 'An error occurred during transcription. Please try again.'
    await page.getByText(`${failure.length} characters`).waitFor()
    assert.equal(await page.locator('textarea').inputValue(), failure)
  })

  it('leaves the result with "Transcribe another file" without opening the file chooser', async () => {
    const page = await harness.open('/file', { transcribe_audio_file: { ok: 'Une phrase.' } })
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.locator('.areafile').click()])
    await chooser.setFiles(audio)
    await page.getByRole('button', { name: 'Transcribe' }).click()
    const another = page.getByRole('button', { name: 'Transcribe another file' })
    await another.waitFor()
    const opened = pickerOpens(page)
    await another.click()
    assert.equal(await opened, false, 'the click stops at the button')
    await page.getByText('Click to upload').waitFor()
  })
})
