import { invoke, transformCallback } from './core.js'

// Subscribes handler to the named event, whatever window it is emitted to.
// The handler gets { event, id, payload }; the promise resolves with a
// function that ends the subscription.
export async function listen(event, handler) {
  const handlerId = transformCallback(handler)
  const eventId = await invoke('plugin:event|listen', {
    event,
    target: { kind: 'Any' },
    handler: handlerId,
  })
  return () => invoke('plugin:event|unlisten', { event, eventId })
}
