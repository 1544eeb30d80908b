import { vi } from 'vitest'

// A stand-in for the shell's page interface. `handlers` maps a command to a
// function of its arguments; its result (or a rejected promise) answers it.
// Unknown commands are rejected like the native side does.
export function mockIpc(handlers = {}) {
  const callbacks = new Map()
  const subscriptions = new Map()
  let nextCallback = 1
  let nextSubscription = 1

  const ipc = {
    invoke: vi.fn(async (cmd, args = {}) => {
      if (cmd === 'plugin:event|listen') {
        const id = nextSubscription++
        subscriptions.set(id, args)
        return id
      }
      if (cmd === 'plugin:event|unlisten') {
        subscriptions.delete(args.eventId)
        return null
      }
      if (!handlers[cmd]) throw `Command ${cmd} not found`
      return handlers[cmd](args)
    }),
    transformCallback: vi.fn((callback, once = false) => {
      const id = nextCallback++
      callbacks.set(id, { callback, once })
      return id
    }),
    // Delivers an event the way the shell does: to every subscription of that name.
    emit(event, payload = null) {
      for (const [id, subscription] of subscriptions) {
        if (subscription.event !== event) continue
        callbacks.get(subscription.handler).callback({ event, id, payload })
      }
    },
    subscribedEvents: () => [...subscriptions.values()].map((subscription) => subscription.event),
    calls: (cmd) => ipc.invoke.mock.calls.filter(([name]) => name === cmd).map(([, args]) => args),
    commandOrder: () => ipc.invoke.mock.calls.map(([name]) => name),
  }
  window.__LIRRA_IPC__ = ipc
  return ipc
}

// A promise whose settling the test decides.
export function deferred() {
  let resolve
  let reject
  const promise = new Promise((ok, fail) => {
    resolve = ok
    reject = fail
  })
  return { promise, resolve, reject }
}
