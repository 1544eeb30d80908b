import { raiseNotice } from './notice.js'

// The recorder page's own microphone capture, used only for the level
// animation (the recording itself is made by the native side).
export async function openAudioGraph() {
  let context = null
  try {
    context = new AudioContext()
    const analyser = context.createAnalyser()
    analyser.fftSize = 512
    let stream
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true, video: false })
    } catch (error) {
      console.error('Error accessing microphone:', error)
      raiseNotice('microphone-permission-denied')
      throw error
    }
    context.createMediaStreamSource(stream).connect(analyser)
    return { context, analyser, stream }
  } catch (error) {
    console.error('Error initializing audio:', error)
    if (context) await closeContext(context)
    return null
  }
}

export async function releaseAudioGraph(graph) {
  if (!graph) return
  graph.stream?.getTracks().forEach((track) => track.stop())
  await closeContext(graph.context)
}

async function closeContext(context) {
  if (context.state === 'closed') return
  try {
    await context.close()
  } catch (error) {
    console.error('Error closing AudioContext:', error)
  }
}
