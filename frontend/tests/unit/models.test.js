import { beforeEach, describe, expect, it, vi } from 'vitest'
import { markInstalled, useModels } from '@/composables/useModels.js'
import { deferred, mockIpc } from './ipc.js'
import { settle, withSetup } from './mount.js'

const entry = (name, extra = {}) => ({
  name,
  provider: 'Whisper',
  speed: 8,
  accuracy: 7,
  size: '500MB',
  is_installed: false,
  is_active: false,
  logo: 'whisper.webp',
  ...extra,
})
const catalogue = [entry('Small'), entry('Medium'), entry('Large')]

// A native side with a registry of installed models and an optional download.
function modelsBackend({ installed = [], downloading = null, progress = [] } = {}) {
  const state = { installed, downloading, progress: [...progress] }
  const ipc = mockIpc({
    get_available_models: () => catalogue,
    get_installed_models: () => ({ models: state.installed, active_model: null }),
    get_downloading_model: () => state.downloading,
    get_download_progress: () => (state.progress.length ? state.progress.shift() : null),
    download_model: () => new Promise(() => {}),
    delete_model: ({ modelName }) => {
      state.installed = state.installed.filter((model) => model.name !== modelName)
      return `Model ${modelName} successfully deleted`
    },
    set_active_model: () => 'activated',
  })
  return { ipc, state }
}

async function mountModels() {
  const { result, wrapper } = withSetup(useModels)
  await settle()
  return { ...result, wrapper }
}

describe('model list', () => {
  it('keeps catalogue order and marks installed entries, ignoring models outside the catalogue', () => {
    const installed = [entry('Other', { is_installed: true }), entry('Large', { is_installed: true, is_active: true, logo: 'whisper.png' })]
    const list = markInstalled(catalogue, installed)
    expect(list.map((model) => [model.name, model.is_installed, model.is_active, model.logo])).toEqual([
      ['Small', false, false, 'whisper.webp'],
      ['Medium', false, false, 'whisper.webp'],
      ['Large', true, true, 'whisper.webp'],
    ])
  })

  it('keeps the previous list when a list command fails', async () => {
    const { ipc } = modelsBackend()
    const page = await mountModels()
    expect(page.models.value).toHaveLength(3)
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    ipc.invoke.mockImplementationOnce(async () => catalogue).mockImplementationOnce(() => Promise.reject('registry locked'))
    await page.deleteModel('Small')
    await settle()
    expect(page.models.value).toHaveLength(3)
    expect(log).toHaveBeenCalledWith('registry locked')
  })

  it('leaves no card active after deleting the active model', async () => {
    modelsBackend({ installed: [entry('Small', { is_installed: true, is_active: true })] })
    const page = await mountModels()
    expect(page.models.value[0].is_active).toBe(true)
    await page.deleteModel('Small')
    expect(page.models.value.some((model) => model.is_active || model.is_installed)).toBe(false)
  })
})

describe('download and polling', () => {
  beforeEach(() => vi.useFakeTimers())

  it('ignores a second click, shows 0 until the first poll and ends at 100 with a reload', async () => {
    const { ipc, state } = modelsBackend()
    const page = await mountModels()

    page.startDownload('Medium')
    page.startDownload('Large')
    expect(ipc.calls('download_model')).toEqual([{ modelName: 'Medium' }])
    expect([page.downloading.value, page.downloadingModel.value, page.percentage.value]).toEqual([true, 'Medium', 0])

    state.progress = [37, 100]
    await vi.advanceTimersByTimeAsync(1000)
    expect(page.percentage.value).toBe(37)
    expect(page.downloading.value).toBe(true)

    const loadsBefore = ipc.calls('get_available_models').length
    await vi.advanceTimersByTimeAsync(1000)
    expect([page.downloading.value, page.downloadingModel.value]).toEqual([false, null])
    expect(ipc.calls('get_available_models').length).toBe(loadsBefore + 1)

    await vi.advanceTimersByTimeAsync(3000)
    expect(ipc.calls('get_download_progress')).toHaveLength(2)
  })

  it('ends the download when the progress is null', async () => {
    const { state } = modelsBackend()
    const page = await mountModels()
    page.startDownload('Small')
    state.progress = [null]
    await vi.advanceTimersByTimeAsync(1000)
    expect(page.downloading.value).toBe(false)
  })

  it('resets without a reload when download_model fails', async () => {
    const { ipc } = modelsBackend()
    const refusal = deferred()
    const page = await mountModels()
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const loads = ipc.calls('get_available_models').length

    ipc.invoke.mockImplementationOnce(() => refusal.promise)
    page.startDownload('Large')
    refusal.reject('Un autre modèle est déjà en cours de téléchargement: Medium')
    await settle()

    expect(log).toHaveBeenCalledWith('Download error:', 'Un autre modèle est déjà en cours de téléchargement: Medium')
    expect([page.downloading.value, page.downloadingModel.value]).toEqual([false, null])
    expect(ipc.calls('get_available_models').length).toBe(loads)
  })

  it('keeps the state and retries when a poll fails', async () => {
    const { ipc, state } = modelsBackend()
    const page = await mountModels()
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    page.startDownload('Small')
    ipc.invoke.mockImplementationOnce(() => Promise.reject('busy'))
    await vi.advanceTimersByTimeAsync(1000)
    expect(log).toHaveBeenCalledWith('Error getting progress:', 'busy')
    expect(page.downloading.value).toBe(true)
    state.progress = [55]
    await vi.advanceTimersByTimeAsync(1000)
    expect(page.percentage.value).toBe(55)
  })

  it('polls at once a download found at mount, without waiting for the interval', async () => {
    const { ipc } = modelsBackend({ downloading: 'Large', progress: [64, 64] })
    const page = await mountModels()
    expect(ipc.calls('get_download_progress')).toHaveLength(1)
    expect([page.downloading.value, page.downloadingModel.value, page.percentage.value]).toEqual([true, 'Large', 64])
  })

  it('stops polling when the page is left', async () => {
    const { ipc } = modelsBackend()
    const page = await mountModels()
    page.startDownload('Small')
    page.wrapper.unmount()
    await vi.advanceTimersByTimeAsync(5000)
    expect(ipc.calls('get_download_progress')).toHaveLength(0)
  })
})

describe('activation', () => {
  it.each([
    ['the active model', entry('Small', { is_installed: true, is_active: true }), 0],
    ['a model that is not installed', entry('Large'), 0],
    ['an installed, inactive model', entry('Medium', { is_installed: true }), 1],
  ])('a click on %s calls set_active_model %i times', async (_label, model, times) => {
    const { ipc } = modelsBackend()
    const page = await mountModels()
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    await page.activateModel(model)
    expect(ipc.calls('set_active_model')).toHaveLength(times)
    if (model.is_active) expect(log).toHaveBeenCalledWith('This model is already active')
  })

  it('logs a refused activation and reloads nothing', async () => {
    const { ipc } = modelsBackend()
    const page = await mountModels()
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    ipc.invoke.mockImplementationOnce(() => Promise.reject('Model Medium not found'))
    const loads = ipc.calls('get_available_models').length
    await page.activateModel(entry('Medium', { is_installed: true }))
    expect(log).toHaveBeenCalledWith('Model Medium not found')
    expect(ipc.calls('get_available_models').length).toBe(loads)
  })
})
