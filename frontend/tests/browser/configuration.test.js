import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { configurationAnswers } from './fixtures.js'
import { calls, contrast, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const field = (page) => page.locator('[data-field="shortcut"] input, input[data-field="shortcut"]').first()
const errorLine = (page) => page.locator('[data-field="shortcut-error"]')
const lastCall = async (page, cmd) => (await calls(page, cmd)).at(-1)?.args

// A computed colour (rgb, oklch …) as "rgb(r, g, b)", drawn by the page itself.
const asRgb = (page, colour) =>
  page.evaluate((css) => {
    const context = document.createElement('canvas').getContext('2d')
    context.fillStyle = css
    context.fillRect(0, 0, 1, 1)
    const [r, g, b] = context.getImageData(0, 0, 1, 1).data
    return `rgb(${r}, ${g}, ${b})`
  }, colour)

async function openConfiguration(extra, shortcut = '⌃ + Space', colorScheme = undefined) {
  const page = await harness.open('/configuration', configurationAnswers(extra), { colorScheme })
  await until(page, (shown) => document.querySelector('input')?.value === shown, shortcut)
  return page
}

describe('Configuration page', () => {
  it('captures Control+Space from the keyboard and stores it when the field is left', async () => {
    const shown = await openConfiguration({ get_recorder_shortcut: { ok: '⌥+F5' } }, '⌥ + F5')
    await field(shown).click()
    await shown.getByText('Press your new shortcut keys...').waitFor()
    await shown.keyboard.down('Control')
    assert.equal(await field(shown).inputValue(), '⌃')
    await shown.keyboard.press('Space')
    await shown.keyboard.up('Control')
    assert.equal(await field(shown).inputValue(), '⌃ + Space')
    await shown.getByText('Audio Input').click()
    await until(shown, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'set_recorder_shortcut'))
    assert.deepEqual(await lastCall(shown, 'set_recorder_shortcut'), { shortcut: '⌃+Space' })
    await shown.getByText('Click to record a new shortcut.').waitFor()
  })

  it('shows a refused shortcut in red while the field shows the stored one again', async () => {
    const refusal = 'Le raccourci ⌘+Q est réservé par le système'
    const page = await openConfiguration({ set_recorder_shortcut: { err: refusal } })
    await field(page).click()
    await page.keyboard.press('Meta+KeyQ')
    assert.equal(await field(page).inputValue(), '⌘ + Q')
    await page.getByText('Language', { exact: true }).click()
    await errorLine(page).waitFor()
    assert.equal((await errorLine(page).textContent()).trim(), refusal)
    await until(page, () => document.querySelector('input').value === '⌃ + Space')
    assert.equal(await errorLine(page).evaluate((line) => getComputedStyle(line).color), 'oklch(0.704 0.191 22.216)')
    await harness.shot(page, 'configuration-error')
  })

  it('stores what was captured before a Reset click, then resets on a later click', async () => {
    const page = await openConfiguration({ set_recorder_shortcut: { hold: true } })
    await field(page).click()
    await page.keyboard.press('Shift+KeyK')
    await page.getByRole('button', { name: 'Reset' }).click()
    await until(page, () => window.__LIRRA_TEST__.heldCount('set_recorder_shortcut') === 1)
    assert.deepEqual(await lastCall(page, 'set_recorder_shortcut'), { shortcut: '⇧+K' })
    assert.equal((await calls(page, 'set_recorder_shortcut')).length, 1, 'the click during the save has no effect')

    await page.evaluate(() => window.__LIRRA_TEST__.settle('set_recorder_shortcut', { ok: null }))
    await page.getByRole('button', { name: 'Reset' }).click()
    await until(page, () => window.__LIRRA_TEST__.heldCount('set_recorder_shortcut') === 1)
    assert.deepEqual(await lastCall(page, 'set_recorder_shortcut'), { shortcut: '⌃+Space' })
  })

  it('stores a microphone, a language and the switch, flipping the switch back on failure', async () => {
    const page = await openConfiguration({ set_launch_on_login: { err: 'launchctl failed' } })
    await page.locator('[data-field="microphone"]').click()
    await page.getByRole('option', { name: 'System Default' }).click()
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'set_input_device'))
    assert.deepEqual(await lastCall(page, 'set_input_device'), { deviceId: 'default' })

    await page.locator('[data-field="language"]').click()
    await page.getByRole('option', { name: 'Auto-detect' }).click()
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'set_language'))
    assert.deepEqual(await lastCall(page, 'set_language'), { language: 'auto' })

    const toggle = page.getByRole('switch')
    await toggle.click()
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'set_launch_on_login'))
    assert.deepEqual(await lastCall(page, 'set_launch_on_login'), { enabled: true })
    await until(page, () => document.querySelector('[role="switch"]').getAttribute('aria-checked') === 'false')
  })

  it('shows the placeholder for a stored language or device that is not offered', async () => {
    const page = await openConfiguration({ get_language: { ok: 'ja' }, get_current_device: { ok: 'device_7_Gone' } })
    await page.locator('[data-field="language"]').getByText('Choose a language...').waitFor()
    await page.locator('[data-field="microphone"]').getByText('Choose a microphone...').waitFor()
  })

  it('answers the recorder window notice about the microphone', async () => {
    const page = await openConfiguration()
    const recorder = await harness.open(
      '/recorder',
      { get_recorder_shortcut: { ok: '⌃+Space' }, start_recording: { ok: '/tmp/r.wav' } },
      {
        viewport: { width: 500, height: 160 },
        before: () => {
          navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('denied', 'NotAllowedError'))
        },
      },
    )
    await until(recorder, () => window.__LIRRA_TEST__.subscribed().length === 4)
    await recorder.evaluate(() => window.__LIRRA_TEST__.emit('start-recording'))
    await errorLine(page).waitFor()
    assert.equal((await errorLine(page).textContent()).trim(), "Permission microphone refusée. Veuillez l'activer dans les paramètres système.")
    assert.deepEqual(await lastCall(page, 'open_system_preferences'), { section: 'microphone' })
    assert.equal((await calls(recorder, 'start_recording')).length, 1, 'the native recording goes on')
    await recorder.close()
  })

  it('fits the 600 px main window with "Launch on Login" in view, even with the error line shown', async () => {
    const page = await openConfiguration({ set_recorder_shortcut: { err: 'Le raccourci ⌘+Q est réservé par le système' } })
    await field(page).click()
    await page.keyboard.press('Meta+KeyQ')
    await page.getByText('Language', { exact: true }).click()
    await errorLine(page).waitFor()
    const fit = await page.evaluate(() => {
      const main = document.querySelector('main')
      const help = [...document.querySelectorAll('p')].find((p) => p.textContent.includes('Start the application automatically'))
      return { scroll: main.scrollHeight - main.clientHeight, bottom: help.getBoundingClientRect().bottom, height: innerHeight }
    })
    assert.equal(fit.scroll, 0, 'the page does not scroll')
    assert.ok(fit.bottom <= fit.height, `the last help line ends at ${fit.bottom} of ${fit.height}`)
    assert.ok(await page.getByRole('switch', { name: 'Launch on Login' }).isVisible())
  })

  for (const colorScheme of ['light', 'dark']) {
    it(`tells the switch's on and off states apart in the ${colorScheme} scheme`, async () => {
      const page = await openConfiguration({ get_system_settings: { ok: { launch_on_login: true } } }, '⌃ + Space', colorScheme)
      const toggle = page.getByRole('switch', { name: 'Launch on Login' })
      await until(page, () => document.querySelector('[role="switch"]').getAttribute('aria-checked') === 'true')
      await page.waitForTimeout(300) // the colour changes over 200 ms
      const on = await asRgb(page, await toggle.evaluate((element) => getComputedStyle(element).backgroundColor))
      await toggle.click()
      await until(page, () => document.querySelector('[role="switch"]').getAttribute('aria-checked') === 'false')
      await page.waitForTimeout(300)
      const off = await asRgb(page, await toggle.evaluate((element) => getComputedStyle(element).backgroundColor))
      assert.ok(contrast(on, off) >= 3, `on ${on}, off ${off}`)
    })
  }
})
