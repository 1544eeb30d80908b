import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  FAILURE_TEXT,
  audioFileView,
  clearTranscription,
  setSelectedFile,
  transcribeSelectedFile,
  useAudioFile,
} from '@/composables/useAudioFile.js'
import { shortenName } from '@/lib/text.js'
import { deferred, mockIpc } from './ipc.js'

describe('shortened file name', () => {
  it.each([
    ['a'.repeat(40), 'a'.repeat(40)],
    ['b'.repeat(41), `${'b'.repeat(40)}...`],
    ['voice.wav', 'voice.wav'],
  ])('%s', (name, shown) => {
    expect(shortenName(name)).toBe(shown)
  })
})

describe('upload area view', () => {
  const file = { name: 'a.wav' }
  it.each([
    [{ selectedFile: null, transcription: '', isTranscribing: false }, 'idle'],
    [{ selectedFile: file, transcription: '', isTranscribing: false }, 'chosen'],
    [{ selectedFile: file, transcription: '', isTranscribing: true }, 'transcribing'],
    [{ selectedFile: file, transcription: 'hello', isTranscribing: true }, 'transcribing'],
    [{ selectedFile: file, transcription: 'hello', isTranscribing: false }, 'result'],
  ])('%o shows %s', (state, view) => {
    expect(audioFileView(state)).toBe(view)
  })
})

describe('transcribing a file', () => {
  beforeEach(() => clearTranscription())

  const wav = () => new File([new Uint8Array([0, 127, 255, 82])], 'memo 1.wav', { type: 'audio/wav' })

  it('sends every byte as a number with the file name, and shows the text', async () => {
    const answer = deferred()
    const ipc = mockIpc({ transcribe_audio_file: () => answer.promise })
    const page = useAudioFile()
    setSelectedFile(wav())
    expect(page.view.value).toBe('chosen')

    const running = transcribeSelectedFile()
    expect(page.view.value).toBe('transcribing')
    await vi.waitFor(() => expect(ipc.calls('transcribe_audio_file')).toHaveLength(1))
    expect(ipc.calls('transcribe_audio_file')[0]).toEqual({ fileData: [0, 127, 255, 82], fileName: 'memo 1.wav' })

    answer.resolve('Bonjour à tous')
    await running
    expect([page.view.value, page.transcription.value]).toEqual(['result', 'Bonjour à tous'])
  })

  it('shows the failure text as the result and logs the native error', async () => {
    mockIpc({ transcribe_audio_file: () => Promise.reject('Aucun modèle actif') })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const page = useAudioFile()
    setSelectedFile(wav())
    await transcribeSelectedFile()
    expect(log).toHaveBeenCalledWith('Transcription error:', 'Aucun modèle actif')
    expect([page.view.value, page.transcription.value]).toEqual(['result', FAILURE_TEXT])
  })

  it('goes back to the chosen view when the answer is empty', async () => {
    mockIpc({ transcribe_audio_file: () => '' })
    const page = useAudioFile()
    setSelectedFile(wav())
    await transcribeSelectedFile()
    expect(page.view.value).toBe('chosen')
  })

  it('does nothing without a file', async () => {
    const ipc = mockIpc({ transcribe_audio_file: () => 'x' })
    await transcribeSelectedFile()
    expect(ipc.invoke).not.toHaveBeenCalled()
  })

  it('is shared by every visit and cleared by another file', async () => {
    mockIpc({ transcribe_audio_file: () => 'text' })
    setSelectedFile(wav())
    await transcribeSelectedFile()
    const laterVisit = useAudioFile()
    expect(laterVisit.view.value).toBe('result')
    laterVisit.clearTranscription()
    expect([laterVisit.view.value, laterVisit.selectedFile.value]).toEqual(['idle', null])
  })
})
