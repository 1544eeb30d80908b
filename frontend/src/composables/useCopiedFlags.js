import { onUnmounted, reactive } from 'vue'

const SHOWN_MS = 2000

// Copies a text to the clipboard and keeps a per-key "copied" flag on for 2 s
// after each successful copy; failures go to the console after failureText.
export function useCopiedFlags(failureText) {
  const copied = reactive({})
  const timers = new Map()

  async function copy(key, text) {
    try {
      await navigator.clipboard.writeText(text)
    } catch (error) {
      console.error(failureText, error)
      return
    }
    copied[key] = true
    clearTimeout(timers.get(key))
    timers.set(key, setTimeout(() => (copied[key] = false), SHOWN_MS))
  }

  onUnmounted(() => timers.forEach((timer) => clearTimeout(timer)))
  return { copied, copy }
}
