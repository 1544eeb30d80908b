// Runs in the page before its scripts, in place of the native shell's
// injected interface. `answers` maps a command to { ok }, { err }, { hold }
// (answered later by settle(cmd, ...)) or a list of those for successive
// calls (the last one repeats).
export function installMockIpc(answers) {
  const callbacks = new Map()
  const subscriptions = new Map()
  const calls = []
  const held = []
  let nextCallback = 1
  let nextSubscription = 1

  function answerFor(cmd) {
    const answer = answers[cmd]
    if (!Array.isArray(answer)) return answer
    return answer.length > 1 ? answer.shift() : answer[0]
  }

  window.__LIRRA_TEST__ = {
    calls,
    answers,
    emit(event, payload = null) {
      for (const [id, subscription] of subscriptions) {
        if (subscription.event !== event) continue
        callbacks.get(subscription.handler)?.({ event, id, payload })
      }
    },
    subscribed: () => [...subscriptions.values()].map((subscription) => subscription.event),
    // Answers the oldest held call of cmd with { ok } or { err }.
    settle(cmd, answer) {
      const index = held.findIndex((call) => call.cmd === cmd)
      if (index < 0) throw new Error(`no held call of ${cmd}`)
      const [call] = held.splice(index, 1)
      if ('err' in answer) call.reject(answer.err)
      else call.resolve(answer.ok)
    },
    heldCount: (cmd) => held.filter((call) => call.cmd === cmd).length,
  }

  window.__LIRRA_IPC__ = {
    transformCallback(callback, once = false) {
      const id = nextCallback++
      callbacks.set(id, once ? (...args) => (callbacks.delete(id), callback(...args)) : callback)
      return id
    },
    invoke(cmd, args = {}) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) })
      if (cmd === 'plugin:event|listen') {
        const id = nextSubscription++
        subscriptions.set(id, { event: args.event, handler: args.handler })
        return Promise.resolve(id)
      }
      if (cmd === 'plugin:event|unlisten') {
        subscriptions.delete(args.eventId)
        return Promise.resolve(null)
      }
      const answer = answerFor(cmd)
      if (!answer) return Promise.reject(`Command ${cmd} not found`)
      if (answer.hold) return new Promise((resolve, reject) => held.push({ cmd, resolve, reject }))
      if ('err' in answer) return Promise.reject(answer.err)
      return Promise.resolve(JSON.parse(JSON.stringify(answer.ok)))
    },
  }
}
