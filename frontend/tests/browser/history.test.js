import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'
import { installLongHistory, records } from './fixtures.js'
import { calls, startHarness, until } from './harness.js'

let harness
before(async () => (harness = await startHarness()))
after(() => harness?.close())

const cards = (page) => page.locator('.w-96')

describe('History page', () => {
  it('lists the records with their dates, folding long texts', async () => {
    const long = { id: 'c3', text: 'x '.repeat(150) + 'y', model: 'Small', timestamp: 1699900000, audio_path: null }
    const exact = { id: 'd4', text: 'w'.repeat(300), model: 'Small', timestamp: 1699800000, audio_path: null }
    const page = await harness.open('/history', { get_transcription_history: { ok: [...records, long, exact] } })
    await cards(page).first().waitFor()
    await harness.shot(page, 'history-records')
    assert.equal(await cards(page).count(), 4)
    assert.match(await cards(page).first().textContent(), /Nov \d\d, 2023, \d\d:\d\d (AM|PM)/)

    // 301 characters can be unfolded, 300 cannot.
    assert.equal(await cards(page).nth(2).getByRole('button', { name: 'Show more' }).count(), 1)
    assert.equal(await cards(page).nth(3).getByRole('button', { name: /Show/ }).count(), 0)

    const text = cards(page).nth(1).locator('p')
    const folded = await text.evaluate((element) => element.clientHeight)
    const lineHeight = await text.evaluate((element) => parseFloat(getComputedStyle(element).lineHeight))
    assert.equal(Math.round(folded / lineHeight), 8)
    await cards(page).nth(1).getByRole('button', { name: 'Show more' }).click()
    await cards(page).nth(1).getByRole('button', { name: 'Show less' }).waitFor()
    assert.ok((await text.evaluate((element) => element.clientHeight)) > folded)
  })

  it('copies two records with both checks shown, and deletes one with the list moving up', async () => {
    const page = await harness.open('/history', {
      get_transcription_history: { ok: records },
      delete_transcription: [{ err: 'IO error: busy' }, { ok: null }],
    })
    await cards(page).first().waitFor()
    const icons = () => cards(page).locator('[aria-label="Copy"] svg').evaluateAll((icons) => icons.map((icon) => icon.innerHTML))
    const [copyIcon] = await icons()

    await cards(page).nth(0).getByRole('button', { name: 'Copy' }).click()
    await cards(page).nth(1).getByRole('button', { name: 'Copy' }).click()
    await until(page, () => navigator.clipboard.readText().then((text) => text.startsWith('A long dictation')))
    const copied = await icons()
    assert.ok(copied.every((icon) => icon !== copyIcon), 'both show the check icon')

    await cards(page).nth(1).getByRole('button', { name: 'Delete' }).hover()
    await page.getByRole('tooltip', { name: 'Delete' }).waitFor({ timeout: 15000 })

    await cards(page).first().getByRole('button', { name: 'Delete' }).click()
    await until(page, () => window.__LIRRA_TEST__.calls.filter((call) => call.cmd === 'delete_transcription').length === 1)
    assert.equal(await cards(page).count(), 2, 'a refused deletion keeps the card')

    await cards(page).first().getByRole('button', { name: 'Delete' }).click()
    await until(page, () => document.querySelectorAll('.w-96').length === 1)
    assert.deepEqual((await calls(page, 'delete_transcription')).map((call) => call.args), [{ id: 'b1' }, { id: 'b1' }])
    assert.match(await cards(page).first().textContent(), /A long dictation/)
    await page.waitForTimeout(2000)
    assert.deepEqual(await icons(), [copyIcon], 'the check icon is gone after 2 s')
  })

  it('shows the empty block when there is nothing, and when loading fails', async () => {
    for (const answer of [{ ok: [] }, { err: 'IO error: permission denied' }]) {
      const page = await harness.open('/history', { get_transcription_history: answer })
      await page.getByText('No transcriptions yet').waitFor()
      assert.equal(await cards(page).count(), 0)
      if ('ok' in answer) await harness.shot(page, 'history-empty')
    }
  })

  it('wraps a long unbroken word inside the card and keeps "Show more" off the text', async () => {
    const word = { id: 'e5', text: 'Supercalifragilistic'.repeat(8), model: 'Small', timestamp: 1699700000, audio_path: null }
    const page = await harness.open('/history', { get_transcription_history: { ok: [word, records[1]] } })
    await cards(page).first().waitFor()
    const fits = await cards(page).first().locator('p').evaluate((text) => {
      const card = text.closest('.w-96').getBoundingClientRect()
      return { overflow: text.scrollWidth - text.clientWidth, right: card.right - text.getBoundingClientRect().right }
    })
    assert.equal(fits.overflow, 0, 'no part of the word runs past the text box')
    assert.ok(fits.right >= 0, 'the text stays inside the card')

    for (const label of ['Show more', 'Show less']) {
      const button = cards(page).nth(1).getByRole('button', { name: label })
      const overlap = await button.evaluate((element) => {
        const text = element.closest('.w-96').querySelector('p')
        const range = document.createRange()
        range.selectNodeContents(text)
        const lines = [...range.getClientRects()].filter((line) => line.bottom <= text.getBoundingClientRect().bottom + 0.5)
        const box = element.getBoundingClientRect()
        return lines.filter((line) => line.bottom > box.top && line.top < box.bottom && line.right > box.left && line.left < box.right).length
      })
      assert.equal(overlap, 0, `"${label}" covers no line of the text`)
      await button.click()
    }
  })

  it('draws only the cards near the visible part of a long history, which scrolls, copies, unfolds and deletes', async () => {
    const page = await harness.open('/history', { delete_transcription: { ok: null } }, { before: [installLongHistory, 10000] })
    await cards(page).first().waitFor()
    assert.ok((await cards(page).count()) < 40, `${await cards(page).count()} cards drawn at once`)
    const main = page.locator('main')
    const number = (card) => card.locator('p').evaluate((text) => Number(text.textContent.match(/^Dictée (\d+)\./)[1]))

    // To the end, where the last record is drawn.
    for (let i = 0; i < 4; i++) {
      await main.evaluate((element) => (element.scrollTop = element.scrollHeight))
      await page.waitForTimeout(300)
    }
    assert.equal(await number(cards(page).last()), 9999)
    assert.ok((await cards(page).count()) < 40)

    // Halfway down, the first card wholly on screen works as any other.
    await main.evaluate((element) => (element.scrollTop = element.scrollHeight / 2))
    await page.waitForTimeout(500)
    // The number of the first card wholly on screen, and that card.
    const onScreen = () =>
      main.evaluate((element) => {
        const top = element.getBoundingClientRect().top
        const card = [...element.querySelectorAll('.w-96')].find((card) => card.getBoundingClientRect().top >= top)
        return Number(card.querySelector('p').textContent.match(/^Dictée (\d+)\./)[1])
      })
    const index = await onScreen()
    assert.ok(index > 3000 && index < 7000, `card ${index} halfway down`)
    const card = cards(page).filter({ hasText: `Dictée ${index}.` })
    const text = await card.locator('p').textContent()
    await card.getByRole('button', { name: 'Copy' }).click()
    await until(page, (expected) => navigator.clipboard.readText().then((copied) => copied === expected), text)
    if (text.length > 300) {
      await card.getByRole('button', { name: 'Show more' }).click()
      await card.getByRole('button', { name: 'Show less' }).waitFor()
    }
    await card.getByRole('button', { name: 'Delete' }).click()
    await until(page, (id) => window.__LIRRA_TEST__.calls.some((call) => call.cmd === 'delete_transcription' && call.args.id === id), `r${index}`)
    await until(page, (gone) => ![...document.querySelectorAll('.w-96 p')].some((p) => p.textContent.startsWith(gone)), `Dictée ${index}.`)
    await page.waitForTimeout(1000)
    assert.equal(await onScreen(), index + 1, 'the next card took the place of the deleted one')
    assert.deepEqual(page.errors, [])
  })
})
