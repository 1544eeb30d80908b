import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { catalogue, modelAnswers } from './fixtures.js'
import { calls, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const card = (page, name) => page.locator(`[data-model="${name}"]`)

// Small installed and active, Medium installed, Large not.
const installed = {
  models: [
    { ...catalogue[0], is_installed: true, is_active: true },
    { ...catalogue[1], is_installed: true, is_active: false },
  ],
  active_model: 'Small',
}

describe('Models page', () => {
  it('shows an installed, active model and a running download', async () => {
    const page = await harness.open(
      '/',
      modelAnswers({ get_downloading_model: { ok: 'Medium' }, get_download_progress: { ok: 42 } }),
    )
    await card(page, 'Medium').getByText('42%').waitFor()
    await harness.shot(page, 'models-download')

    const ring = (name) => card(page, name).evaluate((element) => getComputedStyle(element).boxShadow)
    assert.match(await ring('Small'), / 0\.4\) 0px 0px 0px 1px/)
    assert.match(await ring('Large'), / 0\.1\) 0px 0px 0px 1px/)
    assert.equal(await card(page, 'Small').getByRole('button', { name: 'Delete' }).isEnabled(), true)
    assert.equal(await card(page, 'Large').getByRole('button', { name: 'Download' }).isDisabled(), true)
    const wide = await card(page, 'Medium').getByRole('button', { name: 'Download' }).boundingBox()
    const narrow = await card(page, 'Large').getByRole('button', { name: 'Download' }).boundingBox()
    assert.deepEqual([wide.width, narrow.width], [72, 32])

    const logo = card(page, 'Small').locator('img')
    assert.equal(await logo.getAttribute('alt'), 'Small')
    await until(page, () => document.querySelector('[data-model="Small"] img').naturalWidth > 0)
    assert.equal(new URL(await logo.evaluate((image) => image.src)).pathname, '/whisper.webp')
    assert.deepEqual(page.errors, [])
  })

  it('shows 0 from the click until the first poll, and the bar widths follow the scores', async () => {
    const page = await harness.open('/', modelAnswers({ download_model: { hold: true }, get_download_progress: { hold: true } }))
    const button = card(page, 'Large').getByRole('button', { name: 'Download' })
    await button.click()
    await card(page, 'Large').getByText('0%').waitFor()
    await button.click({ force: true })
    assert.equal((await calls(page, 'download_model')).length, 1)
    await until(page, () => window.__LIRRA_TEST__.heldCount('get_download_progress') >= 1)
    await page.evaluate(() => window.__LIRRA_TEST__.settle('get_download_progress', { ok: 12 }))
    await card(page, 'Large').getByText('12%').waitFor()

    const fill = await card(page, 'Large')
      .locator('.bg-ink')
      .evaluateAll((bars) => bars.map((bar) => Math.round((bar.offsetWidth / bar.parentElement.offsetWidth) * 100)))
    assert.deepEqual(fill, [40, 100])
  })

  it('activates by a card click and deletes without reaching the card', async () => {
    const page = await harness.open(
      '/',
      modelAnswers({ get_installed_models: { ok: installed }, set_active_model: { ok: 'Model Medium activated' }, delete_model: { ok: 'Model Small successfully deleted' } }),
    )
    await card(page, 'Medium').waitFor()
    await card(page, 'Large').click()
    await card(page, 'Small').click()
    await card(page, 'Medium').click()
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'set_active_model'))
    assert.deepEqual(await calls(page, 'set_active_model'), [{ cmd: 'set_active_model', args: { modelName: 'Medium' } }])

    await card(page, 'Small').getByRole('button', { name: 'Delete' }).click()
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'delete_model'))
    assert.deepEqual(await calls(page, 'delete_model'), [{ cmd: 'delete_model', args: { modelName: 'Small' } }])
    assert.equal((await calls(page, 'set_active_model')).length, 1)
  })

  it('shows the initial of a model without a logo', async () => {
    const noLogo = catalogue.map((entry) => ({ ...entry, logo: null }))
    const page = await harness.open('/', modelAnswers({ get_available_models: { ok: noLogo } }))
    await card(page, 'Large').waitFor()
    assert.equal(await card(page, 'Large').locator('img').count(), 0)
    assert.equal((await card(page, 'Large').locator('.text-xl').textContent()).trim(), 'L')
  })

  it('activates an installed model from the keyboard', async () => {
    const page = await harness.open('/', modelAnswers({ get_installed_models: { ok: installed }, set_active_model: { ok: 'Model Medium activated' } }))
    await card(page, 'Medium').waitFor()
    // Tab through the page to the first control of each card that is not one of its buttons.
    const reached = []
    for (let step = 0; step < 20 && reached.length < 2; step++) {
      await page.keyboard.press('Tab')
      const at = await page.evaluate(() => {
        const focused = document.activeElement
        const owner = focused?.closest('[data-model]')
        return owner && !['Delete', 'Download'].includes(focused.getAttribute('aria-label')) ? owner.dataset.model : null
      })
      if (!at || reached.includes(at)) continue
      reached.push(at)
      await page.keyboard.press(at === 'Small' ? 'Space' : 'Enter')
    }
    assert.deepEqual(reached, ['Small', 'Medium'], 'both installed cards take the focus')
    await until(page, () => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'set_active_model'))
    assert.deepEqual(await calls(page, 'set_active_model'), [{ cmd: 'set_active_model', args: { modelName: 'Medium' } }])
  })

  it('keeps the score bars in place while the download button widens', async () => {
    const page = await harness.open(
      '/',
      modelAnswers({ get_installed_models: { ok: { models: [], active_model: null } }, download_model: { hold: true }, get_download_progress: { hold: true } }),
    )
    const bars = () => card(page, 'Small').locator('.h-1').evaluateAll((tracks) => tracks.map((track) => track.getBoundingClientRect().toJSON()))
    await card(page, 'Small').waitFor()
    const before = await bars()
    assert.equal(before.length, 2)
    await card(page, 'Small').getByRole('button', { name: 'Download' }).click()
    await card(page, 'Small').getByText('0%').waitFor()
    await page.waitForTimeout(400) // the button widens over 300 ms
    assert.equal((await card(page, 'Small').getByRole('button', { name: 'Download' }).boundingBox()).width, 72)
    assert.deepEqual(await bars(), before)
  })
})
