import { describe, expect, it, vi } from 'vitest'
import { invoke, transformCallback } from '@/bridge/core.js'
import { listen } from '@/bridge/event.js'
import { startDragging } from '@/bridge/window.js'
import { mockIpc } from './ipc.js'

describe('command bridge', () => {
  it('hands command, arguments and options to the page interface unchanged', async () => {
    const ipc = mockIpc({ set_language: () => null })
    const options = { headers: { a: '1' } }
    await invoke('set_language', { language: 'de' }, options)
    expect(ipc.invoke).toHaveBeenCalledWith('set_language', { language: 'de' }, options)
  })

  it('sends an empty argument object when none is given', async () => {
    const ipc = mockIpc({ get_language: () => 'fr' })
    await expect(invoke('get_language')).resolves.toBe('fr')
    expect(ipc.invoke).toHaveBeenCalledWith('get_language', {}, undefined)
  })

  it('rejects with the command error text', async () => {
    mockIpc({ delete_model: () => Promise.reject('Model X not found') })
    await expect(invoke('delete_model', { modelName: 'X' })).rejects.toBe('Model X not found')
  })

  it('rejects rather than throws when the page interface is missing', async () => {
    delete window.__LIRRA_IPC__
    await expect(invoke('get_language')).rejects.toBeInstanceOf(TypeError)
  })

  it('registers callbacks with once false unless asked', () => {
    const ipc = mockIpc()
    const callback = () => {}
    expect(transformCallback(callback)).toBe(1)
    expect(transformCallback(callback, true)).toBe(2)
    expect(ipc.transformCallback.mock.calls).toEqual([
      [callback, false],
      [callback, true],
    ])
  })
})

describe('event bridge', () => {
  it('subscribes with the handler number and any target, and unsubscribes by the subscription number', async () => {
    const ipc = mockIpc()
    transformCallback(() => {}) // takes number 1, so the handler gets 2
    const handler = vi.fn()
    const unlisten = await listen('start-recording', handler)

    expect(ipc.invoke).toHaveBeenLastCalledWith(
      'plugin:event|listen',
      { event: 'start-recording', target: { kind: 'Any' }, handler: 2 },
      undefined,
    )
    ipc.emit('start-recording', { any: 1 })
    expect(handler).toHaveBeenCalledWith({ event: 'start-recording', id: 1, payload: { any: 1 } })

    await unlisten()
    expect(ipc.invoke).toHaveBeenLastCalledWith('plugin:event|unlisten', { event: 'start-recording', eventId: 1 }, undefined)
    ipc.emit('start-recording')
    expect(handler).toHaveBeenCalledTimes(1)
  })

  it('rejects when the shell refuses the subscription', async () => {
    const ipc = mockIpc()
    ipc.invoke.mockImplementationOnce(() => Promise.reject('event.listen not allowed'))
    await expect(listen('start-recording', () => {})).rejects.toBe('event.listen not allowed')
  })
})

describe('window bridge', () => {
  it('starts dragging through the window command', async () => {
    const ipc = mockIpc({ 'plugin:window|start_dragging': () => null })
    await startDragging()
    expect(ipc.invoke).toHaveBeenCalledWith('plugin:window|start_dragging', {}, undefined)
  })
})
