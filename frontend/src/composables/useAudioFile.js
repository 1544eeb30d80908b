import { computed, reactive } from 'vue'
import { invoke } from '@/bridge/core.js'

export const FAILURE_TEXT = 'An error occurred during transcription. Please try again.'

// One state per window, created when this module is first loaded: a chosen
// file, a running transcription and its result survive leaving the page.
const state = reactive({ selectedFile: null, transcription: '', isTranscribing: false })

export function setSelectedFile(file) {
  state.selectedFile = file
}

export function setTranscription(text) {
  state.transcription = text
}

export function setIsTranscribing(flag) {
  state.isTranscribing = flag
}

export function clearTranscription() {
  state.selectedFile = null
  state.transcription = ''
  state.isTranscribing = false
}

// Which of the four views the upload area shows.
export function audioFileView({ selectedFile, transcription, isTranscribing }) {
  if (isTranscribing) return 'transcribing'
  if (transcription) return 'result'
  if (selectedFile) return 'chosen'
  return 'idle'
}

export async function transcribeSelectedFile() {
  const file = state.selectedFile
  if (!file) return
  setIsTranscribing(true)
  setTranscription('')
  try {
    const bytes = new Uint8Array(await file.arrayBuffer())
    const text = await invoke('transcribe_audio_file', { fileData: Array.from(bytes), fileName: file.name })
    setTranscription(text)
  } catch (error) {
    console.error('Transcription error:', error)
    setTranscription(FAILURE_TEXT)
  } finally {
    setIsTranscribing(false)
  }
}

export function useAudioFile() {
  return {
    selectedFile: computed(() => state.selectedFile),
    transcription: computed(() => state.transcription || null),
    isTranscribing: computed(() => state.isTranscribing),
    view: computed(() => audioFileView(state)),
    setSelectedFile,
    setTranscription,
    setIsTranscribing,
    clearTranscription,
    transcribe: transcribeSelectedFile,
  }
}
