import { describe, expect, it, vi } from 'vitest'
import { MICROPHONE_DENIED_TEXT, useConfiguration } from '@/composables/useConfiguration.js'
import { raiseNotice } from '@/lib/notice.js'
import { deferred, mockIpc } from './ipc.js'
import { settle, withSetup } from './mount.js'

const devices = [
  { id: 'default', name: 'System Default' },
  { id: 'device_1_USB_Mic', name: 'USB Mic' },
]

function backend(overrides = {}) {
  return mockIpc({
    get_recorder_shortcut: () => '⌃+Space',
    get_input_devices: () => devices,
    get_current_device: () => 'device_1_USB_Mic',
    set_input_device: () => null,
    get_language: () => 'de',
    set_language: () => null,
    get_system_settings: () => ({ launch_on_login: true }),
    set_launch_on_login: () => null,
    open_system_preferences: () => null,
    ...overrides,
  })
}

async function mountConfiguration(overrides) {
  const ipc = backend(overrides)
  const { result, wrapper } = withSetup(useConfiguration)
  await settle()
  return { ipc, page: result, wrapper }
}

const reject = (text) => () => Promise.reject(text)

describe('microphone load', () => {
  it.each([
    ['a device list', {}, [['default', 'System Default'], ['device_1_USB_Mic', 'USB Mic']], 'device_1_USB_Mic', null],
    ['an empty stored id', { get_current_device: () => '' }, [['default', 'System Default'], ['device_1_USB_Mic', 'USB Mic']], 'default', null],
    ['an empty device list', { get_input_devices: () => [] }, [['default', 'System Default']], 'default', null],
    ['a failed device list', { get_input_devices: reject('no host') }, [['default', 'System Default']], 'default', 'no host'],
    ['a failed stored id', { get_current_device: reject('bad config') }, [['default', 'System Default']], 'default', 'bad config'],
  ])('%s', async (_label, overrides, options, selected, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { page } = await mountConfiguration(overrides)
    expect(page.microphone.options.value.map(({ value, label }) => [value, label])).toEqual(options)
    expect(page.microphone.microphone.value).toBe(selected)
    if (logged) expect(log).toHaveBeenCalledWith('Failed to load microphones:', logged)
    else expect(log).not.toHaveBeenCalled()
  })

  it('asks for the stored id only after a non-empty list', async () => {
    const { ipc } = await mountConfiguration({ get_input_devices: () => [] })
    expect(ipc.calls('get_current_device')).toHaveLength(0)
  })

  it('keeps a choice shown although storing it failed', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { ipc, page } = await mountConfiguration({ set_input_device: reject('IO error: full') })
    await page.microphone.choose('default')
    expect(ipc.calls('set_input_device')).toEqual([{ deviceId: 'default' }])
    expect(page.microphone.microphone.value).toBe('default')
    expect(log).toHaveBeenCalledWith('Failed to set microphone:', 'IO error: full')
  })
})

describe('language load', () => {
  it.each([
    ['a stored code', {}, 'de', null],
    ['an empty code', { get_language: () => '' }, 'fr', null],
    ['a failure', { get_language: reject('unreadable') }, 'fr', 'unreadable'],
    ['a code outside the options', { get_language: () => 'ja' }, 'ja', null],
  ])('%s', async (_label, overrides, selected, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { page } = await mountConfiguration(overrides)
    expect(page.language.language.value).toBe(selected)
    if (logged) expect(log).toHaveBeenCalledWith('Failed to load language setting:', logged)
  })

  it('stores a choice under the language key', async () => {
    const { ipc, page } = await mountConfiguration()
    await page.language.choose('auto')
    expect(ipc.calls('set_language')).toEqual([{ language: 'auto' }])
  })

  it('lists the eight languages in order', async () => {
    const { page } = await mountConfiguration()
    expect(page.language.options.map((option) => option.value)).toEqual(['fr', 'en', 'es', 'de', 'it', 'pt', 'nl', 'auto'])
  })
})

describe('launch on login', () => {
  it('flips the switch back when applying fails', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const pending = deferred()
    const { ipc, page } = await mountConfiguration({ set_launch_on_login: () => pending.promise })
    expect(page.launch.launchOnLogin.value).toBe(true)

    const change = page.launch.change(false)
    expect([page.launch.launchOnLogin.value, page.loading.systemSettings]).toEqual([false, true])
    pending.reject('launchctl failed')
    await change
    expect(ipc.calls('set_launch_on_login')).toEqual([{ enabled: false }])
    expect([page.launch.launchOnLogin.value, page.loading.systemSettings]).toEqual([true, false])
    expect(log).toHaveBeenCalledWith('Failed to set launch on login:', 'launchctl failed')
  })

  it('is off when the settings cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const { page } = await mountConfiguration({ get_system_settings: reject('x') })
    expect(page.launch.launchOnLogin.value).toBe(false)
  })
})

describe('mounting', () => {
  it('runs the four loads together, each with its own flag', async () => {
    const shortcut = deferred()
    const ipc = backend({ get_recorder_shortcut: () => shortcut.promise })
    const { result } = withSetup(useConfiguration)
    await settle()
    expect(result.loading).toEqual({ microphones: false, language: false, systemSettings: false, shortcut: true })
    expect(ipc.calls('get_language')).toHaveLength(1)
    shortcut.resolve('⌘+K')
    await settle()
    expect(result.shortcut.shortcutText.value).toBe('⌘ + K')
  })

  it('answers the microphone notice only after the loads and while the page is shown', async () => {
    const { ipc, page, wrapper } = await mountConfiguration()
    raiseNotice('microphone-permission-denied')
    await vi.waitFor(() => expect(ipc.calls('open_system_preferences')).toEqual([{ section: 'microphone' }]))
    expect(page.shortcut.error.value).toBe(MICROPHONE_DENIED_TEXT)

    wrapper.unmount()
    raiseNotice('microphone-permission-denied')
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(ipc.calls('open_system_preferences')).toHaveLength(1)
  })

  it('logs a failure to open the privacy pane', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    await mountConfiguration({ open_system_preferences: reject('open missing') })
    raiseNotice('microphone-permission-denied')
    await vi.waitFor(() => expect(log).toHaveBeenCalledWith('Failed to open system preferences:', 'open missing'))
  })
})
