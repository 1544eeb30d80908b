import { describe, expect, it, vi } from 'vitest'
import { createLoadingFlags } from '@/composables/loadingFlags.js'
import { useShortcutSetting } from '@/composables/useShortcutSetting.js'
import { displayShortcut, keyPart, modifierSigns } from '@/lib/shortcut.js'
import { deferred, mockIpc } from './ipc.js'
import { settle } from './mount.js'

const key = (code, value, modifiers = {}) => ({ code, key: value, preventDefault: vi.fn(), ...modifiers })

describe('key parts', () => {
  it.each([
    ['Space', ' ', 'Space'],
    ['KeyA', 'a', 'A'],
    ['KeyQ', 'a', 'A'], // a layout where the Q key types "a"
    ['KeyS', 'ß', 'S'], // Option-modified letter falls back to the physical key
    ['Digit7', '&', '7'],
    ['F1', 'F1', 'F1'],
    ['F5', 'F5', 'F5'],
    ['F12', 'F12', 'F12'],
    // The native side knows no key above F12: such a key would become another.
    ['F13', 'F13', null],
    ['F19', 'F19', null],
    ['F24', 'F24', null],
    ['F1 in a longer code', 'F10Extra', null],
    ['ArrowLeft', 'ArrowLeft', '←'],
    ['ArrowDown', 'ArrowDown', '↓'],
    ['PageUp', 'PageUp', 'PageUp'],
    ['CapsLock', 'CapsLock', 'CapsLock'],
    ['NumpadEnter', 'Enter', 'Enter'],
    ['Numpad7', '7', null],
    ['Comma', ',', null],
    ['Slash', '/', null],
    ['ControlLeft', 'Control', null],
    ['Fn', 'Fn', null],
  ])('%s typing %j gives %j', (code, value, part) => {
    expect(keyPart({ code, key: value })).toBe(part)
  })

  it('orders modifier signs Command, Shift, Option, Control', () => {
    expect(modifierSigns({ ctrlKey: true, altKey: true, shiftKey: true, metaKey: true })).toEqual(['⌘', '⇧', '⌥', '⌃'])
    expect(modifierSigns({ ctrlKey: true })).toEqual(['⌃'])
  })

  it('shows stored parts with spaces', () => {
    expect(displayShortcut('⌘+⇧+K')).toBe('⌘ + ⇧ + K')
  })
})

// A native side storing the shortcut; a save can be refused with a text.
function shortcutBackend({ stored = '⌃+Space', refuse = null } = {}) {
  const state = { stored, refuse }
  const ipc = mockIpc({
    get_recorder_shortcut: () => state.stored,
    set_recorder_shortcut: ({ shortcut }) => {
      if (state.refuse) return Promise.reject(state.refuse)
      state.stored = shortcut
      return null
    },
  })
  return { ipc, state }
}

async function loadedField() {
  const flags = createLoadingFlags()
  const field = useShortcutSetting(flags)
  await field.load()
  return { field, flags }
}

// Presses the key-downs in turn inside a capture, then leaves the field.
async function capture(field, presses) {
  field.startCapture()
  const shown = presses.map((press) => {
    field.onKeydown(press)
    return field.shortcutText.value
  })
  field.onBlur()
  await settle()
  return shown
}

describe('shortcut capture', () => {
  it.each([
    ['Control then Space', [key('ControlLeft', 'Control', { ctrlKey: true }), key('Space', ' ', { ctrlKey: true })], ['⌃', '⌃ + Space'], '⌃+Space'],
    ['A then B', [key('KeyA', 'a'), key('KeyB', 'b')], ['A', 'B'], 'B'],
    ['KeyQ typing "a"', [key('KeyQ', 'a', { metaKey: true })], ['⌘ + A'], '⌘+A'],
  ])('%s', async (_label, presses, shown, stored) => {
    const { ipc, state } = shortcutBackend({ stored: '⌥+F5' })
    const { field } = await loadedField()
    expect(await capture(field, presses)).toEqual(shown)
    expect(ipc.calls('set_recorder_shortcut')).toEqual([{ shortcut: stored }])
    expect([state.stored, field.shortcutText.value, field.capturing.value]).toEqual([stored, displayShortcut(stored), false])
  })

  it('keeps the text and saves nothing when only keys outside the rules were pressed', async () => {
    const { ipc } = shortcutBackend()
    const { field } = await loadedField()
    expect(await capture(field, [key('Comma', ','), key('Numpad4', '4')])).toEqual(['⌃ + Space', '⌃ + Space'])
    expect(ipc.calls('set_recorder_shortcut')).toEqual([])
    expect(ipc.calls('get_recorder_shortcut')).toHaveLength(2) // leaving with nothing reloads
  })

  // A shortcut needs a key: modifiers alone are shown while held, then the
  // stored shortcut comes back and nothing is saved.
  it.each([
    ['modifiers alone', [key('MetaLeft', 'Meta', { metaKey: true }), key('ShiftLeft', 'Shift', { metaKey: true, shiftKey: true })], ['⌘', '⌘ + ⇧']],
    ['punctuation with Option held', [key('Comma', '≤', { altKey: true })], ['⌥']],
    ['a keypad digit with Control held', [key('Numpad1', '1', { ctrlKey: true })], ['⌃']],
    ['F13 with Control held', [key('F13', 'F13', { ctrlKey: true })], ['⌃']],
    ['a key after the last good one', [key('KeyK', 'k', { ctrlKey: true }), key('F24', 'F24', { ctrlKey: true })], ['⌃ + K', '⌃']],
  ])('saves nothing for %s', async (_label, presses, shown) => {
    const { ipc, state } = shortcutBackend({ stored: '⌥+F5' })
    const { field } = await loadedField()
    expect(await capture(field, presses)).toEqual(shown)
    expect(ipc.calls('set_recorder_shortcut')).toEqual([])
    expect([state.stored, field.shortcutText.value, field.capturing.value]).toEqual(['⌥+F5', '⌥ + F5', false])
  })

  it('ends the capture on Escape, restoring the stored shortcut without saving', async () => {
    const { ipc } = shortcutBackend({ stored: '⌘+K' })
    const { field } = await loadedField()
    field.startCapture()
    field.onKeydown(key('KeyJ', 'j', { ctrlKey: true }))
    expect(field.shortcutText.value).toBe('⌃ + J')
    field.onKeydown(key('Escape', 'Escape'))
    await settle()
    expect([field.capturing.value, field.shortcutText.value]).toEqual([false, '⌘ + K'])
    field.onBlur()
    await settle()
    expect(ipc.calls('set_recorder_shortcut')).toEqual([])
  })

  it('suppresses the default action of every key, also outside a capture', () => {
    shortcutBackend()
    const field = useShortcutSetting(createLoadingFlags())
    const tab = key('Tab', 'Tab')
    field.onKeydown(tab)
    expect(tab.preventDefault).toHaveBeenCalled()
    expect(field.shortcutText.value).toBe('')
  })

  it('shows the refused text in red while the field shows the stored shortcut again', async () => {
    const refusal = 'Shortcut ⌘+Q is reserved by the system'
    const { ipc } = shortcutBackend({ refuse: refusal })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { field } = await loadedField()
    await capture(field, [key('KeyQ', 'q', { metaKey: true })])
    expect([field.error.value, field.shortcutText.value]).toEqual([refusal, '⌃ + Space'])
    expect(log).toHaveBeenCalledWith('Failed to save shortcut:', refusal)
    expect(ipc.calls('get_recorder_shortcut')).toHaveLength(2)
  })

  it('falls back to the default text when the shortcut cannot be loaded', async () => {
    const ipc = mockIpc({ get_recorder_shortcut: () => Promise.reject('no manager') })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { field } = await loadedField()
    expect([field.shortcutText.value, field.error.value]).toEqual(['⌃ + Space', 'Failed to load current shortcut'])
    expect(log).toHaveBeenCalledWith('Failed to load shortcut:', 'no manager')
    expect(ipc.calls('get_recorder_shortcut')).toHaveLength(1)
  })

  it('holds the loading flag while a save runs, then resets to Control+Space', async () => {
    const pending = deferred()
    const { ipc } = shortcutBackend({ stored: '⌘+K' })
    const { field, flags } = await loadedField()
    ipc.invoke.mockImplementationOnce(() => pending.promise)
    field.startCapture()
    field.onKeydown(key('KeyL', 'l', { metaKey: true }))
    field.onBlur()
    expect(flags.shortcut).toBe(true)
    pending.resolve(null)
    await settle()
    expect(flags.shortcut).toBe(false)

    await field.reset()
    expect(ipc.calls('set_recorder_shortcut').at(-1)).toEqual({ shortcut: '⌃+Space' })
    expect([field.shortcutText.value, field.error.value]).toEqual(['⌃ + Space', ''])
  })

  it('names the error when the reset is refused', async () => {
    shortcutBackend({ refuse: 'IO error: read-only' })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const { field } = await loadedField()
    await field.reset()
    expect(field.error.value).toBe('Error resetting shortcut: IO error: read-only')
    expect(log).toHaveBeenCalledWith('Failed to reset shortcut:', 'IO error: read-only')
  })
})
