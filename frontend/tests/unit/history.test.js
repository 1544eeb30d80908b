import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { canUnfold, useHistory } from '@/composables/useHistory.js'
import { formatRecordDate } from '@/lib/date.js'
import { mockIpc } from './ipc.js'
import { settle, withSetup } from './mount.js'

const record = (id, text = 'some text') => ({ id, text, model: 'Small', timestamp: 1700000000, audio_path: null })

describe('record date', () => {
  const zone = process.env.TZ
  afterEach(() => {
    process.env.TZ = zone
  })

  it.each([
    ['UTC', 'Nov 14, 2023, 10:13 PM'],
    ['America/New_York', 'Nov 14, 2023, 05:13 PM'],
    ['Asia/Tokyo', 'Nov 15, 2023, 07:13 AM'],
  ])('follows the machine time zone (%s)', (timeZone, shown) => {
    process.env.TZ = timeZone
    expect(formatRecordDate(1700000000)).toBe(shown)
  })
})

describe('unfolding', () => {
  it.each([
    [300, false],
    [301, true],
  ])('a text of %i characters can be unfolded: %s', (length, unfoldable) => {
    expect(canUnfold('x'.repeat(length))).toBe(unfoldable)
  })
})

describe('history page', () => {
  beforeEach(() => {
    Object.assign(navigator, { clipboard: { writeText: vi.fn(async () => {}) } })
  })

  async function mountHistory(handlers) {
    const ipc = mockIpc(handlers)
    const { result } = withSetup(useHistory)
    await settle()
    return { ipc, page: result }
  }

  it('keeps the list empty and logs when loading fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { page } = await mountHistory({ get_transcription_history: () => Promise.reject('IO error: denied') })
    expect(page.records.value).toEqual([])
    expect(log).toHaveBeenCalledWith('Error loading transcriptions:', 'IO error: denied')
  })

  it('removes a deleted record and keeps it when deletion fails', async () => {
    let refuse = false
    const { ipc, page } = await mountHistory({
      get_transcription_history: () => [record('a'), record('b'), record('c')],
      delete_transcription: () => (refuse ? Promise.reject('IO error: busy') : null),
    })
    await page.remove('b')
    expect(ipc.calls('delete_transcription')).toEqual([{ id: 'b' }])
    expect(page.records.value.map((r) => r.id)).toEqual(['a', 'c'])

    refuse = true
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await page.remove('a')
    expect(page.records.value.map((r) => r.id)).toEqual(['a', 'c'])
    expect(log).toHaveBeenCalledWith('Error during deletion:', 'IO error: busy')
  })

  it('shows copied on two records at once, each for 2 s after its copy', async () => {
    vi.useFakeTimers()
    const { page } = await mountHistory({ get_transcription_history: () => [record('a', 'first'), record('b', 'second')] })
    await page.copy(page.records.value[0])
    await vi.advanceTimersByTimeAsync(1500)
    await page.copy(page.records.value[1])
    expect(navigator.clipboard.writeText.mock.calls).toEqual([['first'], ['second']])
    expect([page.copied.a, page.copied.b]).toEqual([true, true])
    await vi.advanceTimersByTimeAsync(500)
    expect([page.copied.a, page.copied.b]).toEqual([false, true])
    await vi.advanceTimersByTimeAsync(1500)
    expect(page.copied.b).toBe(false)
  })

  it('leaves the flag off and logs when the clipboard refuses', async () => {
    navigator.clipboard.writeText = vi.fn(async () => {
      throw new Error('denied')
    })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { page } = await mountHistory({ get_transcription_history: () => [record('a')] })
    await page.copy(page.records.value[0])
    expect(page.copied.a).toBeFalsy()
    expect(log).toHaveBeenCalledWith('Error during copy:', expect.any(Error))
  })

  it('flips the expanded flag of one record', async () => {
    const { page } = await mountHistory({ get_transcription_history: () => [record('a'), record('b')] })
    page.toggle('a')
    expect([page.expanded.a, page.expanded.b]).toEqual([true, undefined])
    page.toggle('a')
    expect(page.expanded.a).toBe(false)
  })
})
