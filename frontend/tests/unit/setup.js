import { enableAutoUnmount } from '@vue/test-utils'
import { afterEach, vi } from 'vitest'

afterEach(() => {
  delete window.__LIRRA_IPC__
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

// Registered last so it runs first (hooks unwind like a stack): pages mounted
// by a test are left while its bridge still answers.
enableAutoUnmount(afterEach)

// jsdom's Blob has no arrayBuffer(); web views do.
if (!Blob.prototype.arrayBuffer) {
  Blob.prototype.arrayBuffer = function arrayBuffer() {
    return new Promise((resolve, reject) => {
      const reader = new FileReader()
      reader.onload = () => resolve(reader.result)
      reader.onerror = () => reject(reader.error)
      reader.readAsArrayBuffer(this)
    })
  }
}
