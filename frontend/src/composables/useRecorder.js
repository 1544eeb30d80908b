import { onMounted, onUnmounted, ref } from 'vue'
import { invoke } from '@/bridge/core.js'
import { listen } from '@/bridge/event.js'
import { displayShortcut } from '@/lib/shortcut.js'

export const PERMISSION_GRANTED_BODY =
  'Les permissions d\'accessibilité ont été accordées. Les raccourcis sont maintenant opérationnels.'

const PERMISSION_RELOAD_MS = 500

// Shows a system notification; a click opens the main page in a new window.
export async function notify(title, body) {
  if (typeof Notification === 'undefined') return
  if (Notification.permission === 'default') await Notification.requestPermission()
  if (Notification.permission !== 'granted') return
  const notification = new Notification(title, { body })
  notification.onclick = () => window.open('/', '_blank')
}

// The recorder window's half of a dictation: the key listener's events start
// and stop the native recording; the flags drive the level animation.
export function useRecorder() {
  const isRecording = ref(false)
  const isTranscribing = ref(false)
  const shortcutText = ref('')
  const unlisteners = []
  let unmounted = false

  async function loadShortcut() {
    try {
      shortcutText.value = displayShortcut(await invoke('get_recorder_shortcut'))
    } catch (error) {
      console.error('Failed to load shortcut:', error)
    }
  }

  async function onStart() {
    isRecording.value = true
    try {
      await invoke('start_recording')
    } catch {
      isRecording.value = false
    }
  }

  async function onStop() {
    isRecording.value = false
    isTranscribing.value = true
    try {
      await invoke('stop_recording_and_transcribe')
    } catch {
      // The native side keeps the window shown; the page only returns to idle.
    } finally {
      isTranscribing.value = false
    }
  }

  function onPermissionGranted() {
    console.log("Permissions d'accessibilité accordées")
    setTimeout(async () => {
      await loadShortcut()
      await notify('Lirra', PERMISSION_GRANTED_BODY)
    }, PERMISSION_RELOAD_MS)
  }

  const subscriptions = [
    ['start-recording', onStart],
    ['stop-recording', onStop],
    ['shortcut-changed', loadShortcut],
    ['accessibility-permission-granted', onPermissionGranted],
  ]

  async function subscribe() {
    for (const [event, handler] of subscriptions) {
      const unlisten = await listen(event, () => handler())
      if (unmounted) return unlisten().catch((error) => console.error(error))
      unlisteners.push(unlisten)
    }
  }

  onMounted(async () => {
    await loadShortcut()
    try {
      await subscribe()
    } catch (error) {
      console.error(error)
    }
  })
  onUnmounted(() => {
    unmounted = true
    for (const unlisten of unlisteners.splice(0)) unlisten().catch((error) => console.error(error))
  })

  return { isRecording, isTranscribing, shortcutText }
}
