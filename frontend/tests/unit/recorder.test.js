import { describe, expect, it, vi } from 'vitest'
import { PERMISSION_GRANTED_BODY, useRecorder } from '@/composables/useRecorder.js'
import { deferred, mockIpc } from './ipc.js'
import { settle, withSetup } from './mount.js'

function backend(overrides = {}) {
  return mockIpc({
    get_recorder_shortcut: () => '⌃+Space',
    start_recording: () => '/tmp/lirra_audio/recording_20240101_120000.wav',
    stop_recording_and_transcribe: () => 'hello',
    ...overrides,
  })
}

async function mountRecorder(overrides) {
  const ipc = backend(overrides)
  const { result, wrapper } = withSetup(useRecorder)
  await settle()
  return { ipc, page: result, wrapper }
}

describe('recorder subscriptions', () => {
  it('subscribes to the four events in order, only after the first shortcut load', async () => {
    const shortcut = deferred()
    const ipc = backend({ get_recorder_shortcut: () => shortcut.promise })
    const { result } = withSetup(useRecorder)
    await settle()
    expect(ipc.subscribedEvents()).toEqual([])
    ipc.emit('start-recording')
    expect(result.isRecording.value).toBe(false)

    shortcut.resolve('⌘+⇧+R')
    await settle()
    expect(result.shortcutText.value).toBe('⌘ + ⇧ + R')
    expect(ipc.subscribedEvents()).toEqual(['start-recording', 'stop-recording', 'shortcut-changed', 'accessibility-permission-granted'])
  })

  it('subscribes even when the first shortcut load fails, keeping the empty badge', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { ipc, page } = await mountRecorder({ get_recorder_shortcut: () => Promise.reject('locked') })
    expect(page.shortcutText.value).toBe('')
    expect(log).toHaveBeenCalledWith('Failed to load shortcut:', 'locked')
    expect(ipc.subscribedEvents()).toHaveLength(4)
  })

  it('ends the subscriptions when unmounted', async () => {
    const { ipc, wrapper } = await mountRecorder()
    wrapper.unmount()
    await settle()
    expect(ipc.subscribedEvents()).toEqual([])
  })
})

describe('recording flow', () => {
  it('records on start, transcribes on stop, and returns to idle', async () => {
    const transcription = deferred()
    const { ipc, page } = await mountRecorder({ stop_recording_and_transcribe: () => transcription.promise })
    ipc.emit('start-recording')
    expect(page.isRecording.value).toBe(true)
    await settle()
    expect(ipc.calls('start_recording')).toEqual([{}])

    ipc.emit('stop-recording')
    expect([page.isRecording.value, page.isTranscribing.value]).toEqual([false, true])
    transcription.resolve('text')
    await settle()
    expect([page.isRecording.value, page.isTranscribing.value]).toEqual([false, false])
  })

  it.each([
    ['start_recording', 'start-recording', 'isRecording'],
    ['stop_recording_and_transcribe', 'stop-recording', 'isTranscribing'],
  ])('a failed %s clears its flag without a message', async (command, event, flag) => {
    const log = vi.spyOn(console, 'error')
    const { ipc, page } = await mountRecorder({ [command]: () => Promise.reject('Aucun modèle actif') })
    ipc.emit(event)
    await settle()
    expect(page[flag].value).toBe(false)
    expect(log).not.toHaveBeenCalled()
  })

  it('stops at once when stop arrives while start is still pending', async () => {
    const start = deferred()
    const { ipc, page } = await mountRecorder({ start_recording: () => start.promise })
    ipc.emit('start-recording')
    ipc.emit('stop-recording')
    await settle()
    expect(ipc.calls('stop_recording_and_transcribe')).toHaveLength(1)
    start.resolve('/tmp/x.wav')
    await settle()
    expect(page.isRecording.value).toBe(false)
  })

  it('keeps the transcription running when a new recording starts', async () => {
    const transcription = deferred()
    const { ipc, page } = await mountRecorder({ stop_recording_and_transcribe: () => transcription.promise })
    ipc.emit('start-recording')
    ipc.emit('stop-recording')
    ipc.emit('start-recording')
    expect([page.isRecording.value, page.isTranscribing.value]).toEqual([true, true])
    transcription.resolve('x')
    await settle()
    expect([page.isRecording.value, page.isTranscribing.value]).toEqual([true, false])
  })

  it('updates the Stop badge when the shortcut changes', async () => {
    let stored = '⌃+Space'
    const { ipc, page } = await mountRecorder({ get_recorder_shortcut: () => stored })
    stored = '⌥+F5'
    ipc.emit('shortcut-changed')
    await settle()
    expect(page.shortcutText.value).toBe('⌥ + F5')
  })
})

describe('accessibility permission granted', () => {
  it('logs, reloads the shortcut after 500 ms and then notifies', async () => {
    vi.useFakeTimers()
    const shown = []
    class FakeNotification {
      static permission = 'granted'
      constructor(title, options) {
        shown.push([title, options.body])
      }
    }
    vi.stubGlobal('Notification', FakeNotification)
    const log = vi.spyOn(console, 'log').mockImplementation(() => {})
    let stored = '⌃+Space'
    const { ipc, page } = await mountRecorder({ get_recorder_shortcut: () => stored })

    stored = '⌘+J'
    ipc.emit('accessibility-permission-granted')
    expect(log).toHaveBeenCalledWith("Permissions d'accessibilité accordées")
    await vi.advanceTimersByTimeAsync(499)
    expect(page.shortcutText.value).toBe('⌃ + Space')
    await vi.advanceTimersByTimeAsync(1)
    expect(page.shortcutText.value).toBe('⌘ + J')
    expect(shown).toEqual([['Lirra', PERMISSION_GRANTED_BODY]])
  })
})
