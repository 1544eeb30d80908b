import { mount } from '@vue/test-utils'
import { describe, expect, it, vi } from 'vitest'
import AudioVisualizer from '@/components/recorder/AudioVisualizer.vue'
import { onNotice } from '@/lib/notice.js'
import { deferred } from './ipc.js'
import { settle } from './mount.js'

// Web Audio, the microphone, the canvas and animation frames, as far as the
// visualizer uses them; every object records what was done to it.
function fakeMedia({ microphone = () => Promise.resolve(fakeStream()), closeFails = false } = {}) {
  const media = { contexts: [], frames: new Map(), cancelled: [], strokes: 0, nextFrame: 1, fillLevel: 0 }
  class FakeAudioContext {
    state = 'running'
    constructor() {
      media.contexts.push(this)
    }
    createAnalyser() {
      this.analyser = {
        fftSize: 2048,
        get frequencyBinCount() {
          return this.fftSize / 2
        },
        getByteFrequencyData: (bins) => bins.fill(media.fillLevel),
      }
      return this.analyser
    }
    createMediaStreamSource(stream) {
      this.source = stream
      return { connect: (node) => (this.connected = node) }
    }
    close() {
      if (closeFails) return Promise.reject(new Error('close failed'))
      this.state = 'closed'
      return Promise.resolve()
    }
  }
  vi.stubGlobal('AudioContext', FakeAudioContext)
  vi.stubGlobal('requestAnimationFrame', (callback) => {
    const id = media.nextFrame++
    media.frames.set(id, callback)
    return id
  })
  vi.stubGlobal('cancelAnimationFrame', (id) => {
    media.cancelled.push(id)
    media.frames.delete(id)
  })
  Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: vi.fn(microphone) } })
  const gradient = { addColorStop: vi.fn() }
  const context = {
    scale: vi.fn(),
    clearRect: vi.fn(),
    createLinearGradient: vi.fn(() => gradient),
    beginPath: vi.fn(),
    moveTo: vi.fn(),
    lineTo: vi.fn(),
    stroke: vi.fn(() => media.strokes++),
  }
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context)
  media.context = context
  // Runs the pending frame callbacks once, as one display refresh would.
  media.refresh = () => {
    const pending = [...media.frames.values()]
    media.frames.clear()
    pending.forEach((callback) => callback())
  }
  return media
}

function fakeStream() {
  const track = { stop: vi.fn() }
  return { track, getTracks: () => [track] }
}

function mountVisualizer(props = {}) {
  return mount(AudioVisualizer, { props: { isRecording: false, isTranscribing: false, ...props } })
}

describe('AudioVisualizer', () => {
  it('opens the audio graph for a recording and draws the five live lines each frame', async () => {
    const media = fakeMedia()
    const wrapper = mountVisualizer()
    await wrapper.setProps({ isRecording: true })
    await settle()

    const [context] = media.contexts
    expect(navigator.mediaDevices.getUserMedia).toHaveBeenCalledWith({ audio: true, video: false })
    expect(context.analyser.fftSize).toBe(512)
    expect(context.connected).toBe(context.analyser)
    expect(media.frames.size).toBe(1)

    media.refresh()
    expect(media.strokes).toBe(5)
    expect(media.context.lineTo).toHaveBeenCalledTimes(5 * 75)
    expect(media.frames.size).toBe(1) // the loop asks for the next frame
  })

  it('keeps the graph through the transcription and releases it when both flags are off', async () => {
    const stream = fakeStream()
    const media = fakeMedia({ microphone: async () => stream })
    const wrapper = mountVisualizer()
    await wrapper.setProps({ isRecording: true })
    await settle()
    await wrapper.setProps({ isRecording: false, isTranscribing: true })
    await settle()
    expect(media.contexts[0].state).toBe('running')
    media.refresh()
    expect(media.strokes).toBe(5)

    await wrapper.setProps({ isTranscribing: false })
    await settle()
    expect(stream.track.stop).toHaveBeenCalled()
    expect(media.contexts[0].state).toBe('closed')
    expect(media.cancelled).toHaveLength(1)
    expect(media.frames.size).toBe(0)
    media.refresh()
    expect(media.strokes).toBe(5)
  })

  it('raises the microphone notice and draws nothing when the microphone is refused', async () => {
    const media = fakeMedia({ microphone: () => Promise.reject(new Error('NotAllowedError')) })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const notices = []
    const stop = onNotice('microphone-permission-denied', () => notices.push(1))
    const wrapper = mountVisualizer()
    await wrapper.setProps({ isRecording: true })
    await settle()

    expect(log.mock.calls.map(([text]) => text)).toEqual(['Error accessing microphone:', 'Error initializing audio:'])
    expect(media.frames.size).toBe(0)
    await vi.waitFor(() => expect(notices).toHaveLength(1))
    stop()

    // The following transcription still animates, in the calm form.
    await wrapper.setProps({ isRecording: false, isTranscribing: true })
    await settle()
    expect(media.frames.size).toBe(1)
    media.refresh()
    expect(media.strokes).toBe(5)
  })

  it('releases at once a microphone that opens after both flags went off', async () => {
    const opening = deferred()
    const stream = fakeStream()
    const media = fakeMedia({ microphone: () => opening.promise })
    const wrapper = mountVisualizer()
    await wrapper.setProps({ isRecording: true })
    await wrapper.setProps({ isRecording: false })
    opening.resolve(stream)
    await settle()
    expect(stream.track.stop).toHaveBeenCalled()
    expect(media.contexts[0].state).toBe('closed')
    expect(media.frames.size).toBe(0)
  })

  it('logs a failed close and drops the context all the same', async () => {
    const media = fakeMedia({ closeFails: true })
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    const wrapper = mountVisualizer()
    await wrapper.setProps({ isRecording: true })
    await settle()
    await wrapper.setProps({ isRecording: false })
    await settle()
    expect(log).toHaveBeenCalledWith('Error closing AudioContext:', expect.any(Error))

    await wrapper.setProps({ isRecording: true })
    await settle()
    expect(media.contexts).toHaveLength(2)
  })

  it('stops drawing and releases the microphone when unmounted', async () => {
    const stream = fakeStream()
    const media = fakeMedia({ microphone: async () => stream })
    const wrapper = mountVisualizer()
    await wrapper.setProps({ isRecording: true })
    await settle()
    wrapper.unmount()
    await settle()
    expect(stream.track.stop).toHaveBeenCalled()
    expect(media.frames.size).toBe(0)
  })
})
