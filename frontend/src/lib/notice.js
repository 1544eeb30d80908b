// Notices between the app's own windows. Each window has its own web view, so
// a page event cannot cross; a BroadcastChannel reaches every page of the
// same origin.
const CHANNEL = 'lirra-notices'

export function raiseNotice(name) {
  const channel = new BroadcastChannel(CHANNEL)
  channel.postMessage({ notice: name })
  channel.close()
}

// Calls handler for each notice of that name; returns the function that stops it.
export function onNotice(name, handler) {
  const channel = new BroadcastChannel(CHANNEL)
  channel.onmessage = (message) => {
    if (message.data?.notice === name) handler()
  }
  return () => channel.close()
}
