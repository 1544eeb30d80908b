import { ref } from 'vue'
import { invoke } from '@/bridge/core.js'
import { errorText } from '@/lib/text.js'
import { DEFAULT_SHORTCUT, displayShortcut, joinDisplay, joinStored, keyPart, modifierSigns } from '@/lib/shortcut.js'
import { whileLoading } from './loadingFlags.js'

// The recorder shortcut field: shows the stored shortcut, captures a new one
// from the keyboard and stores it when the field is left.
export function useShortcutSetting(flags) {
  const shortcutText = ref('')
  const capturing = ref(false)
  const error = ref('')
  let capturedModifiers = []
  let capturedKeys = []

  const captured = () => [...capturedModifiers, ...capturedKeys]

  function load() {
    return whileLoading(flags, 'shortcut', async () => {
      try {
        shortcutText.value = displayShortcut(await invoke('get_recorder_shortcut'))
      } catch (failure) {
        console.error('Failed to load shortcut:', failure)
        error.value = 'Failed to load current shortcut'
        shortcutText.value = displayShortcut(DEFAULT_SHORTCUT)
      }
    })
  }

  function save(parts) {
    return whileLoading(flags, 'shortcut', async () => {
      try {
        await invoke('set_recorder_shortcut', { shortcut: joinStored(parts) })
        shortcutText.value = joinDisplay(parts)
        error.value = ''
      } catch (failure) {
        console.error('Failed to save shortcut:', failure)
        error.value = errorText(failure)
        await load()
      }
    })
  }

  function startCapture() {
    capturing.value = true
    error.value = ''
    capturedModifiers = []
    capturedKeys = []
  }

  function onKeydown(event) {
    event.preventDefault()
    if (!capturing.value) return
    if (event.key === 'Escape') {
      capturing.value = false
      load()
      return
    }
    // Only the last key-down counts.
    capturedModifiers = modifierSigns(event)
    const key = keyPart(event)
    capturedKeys = key ? [key] : []
    if (captured().length) shortcutText.value = joinDisplay(captured())
  }

  // Modifiers alone make no shortcut: the native side would refuse them.
  function onBlur() {
    if (!capturing.value) return
    if (capturedKeys.length) save(captured())
    else load()
    capturing.value = false
  }

  function reset() {
    return whileLoading(flags, 'shortcut', async () => {
      try {
        await invoke('set_recorder_shortcut', { shortcut: DEFAULT_SHORTCUT })
        shortcutText.value = displayShortcut(DEFAULT_SHORTCUT)
        error.value = ''
      } catch (failure) {
        error.value = `Error resetting shortcut: ${errorText(failure)}`
        console.error('Failed to reset shortcut:', failure)
      }
    })
  }

  return { shortcutText, capturing, error, load, startCapture, onKeydown, onBlur, reset }
}
