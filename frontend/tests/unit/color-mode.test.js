import { describe, expect, it } from 'vitest'
import { followColorMode, resolveColorMode } from '@/theme/color-mode.js'

// A window whose system appearance the test switches.
function fakeWindow({ dark = false, stored = null, forced = null } = {}) {
  const listeners = []
  const storage = new Map(stored ? [['lirra-color-mode', stored]] : [])
  const root = document.createElement('html')
  if (forced) root.dataset.colorModeForced = forced
  const win = {
    document: { documentElement: root, createElement: (tag) => document.createElement(tag), head: document.createElement('head'), body: document.body },
    localStorage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => storage.set(key, value) },
    matchMedia: (query) => ({
      matches: query.includes('dark') ? win.dark : !win.dark,
      addEventListener: (_type, listener) => listeners.push(listener),
    }),
    getComputedStyle: () => ({ opacity: '1' }),
    dark,
    switchAppearance(toDark) {
      win.dark = toDark
      listeners.forEach((listener) => listener())
    },
    storage,
  }
  return win
}

describe('colour mode', () => {
  it.each([
    ['system dark', { dark: true }, 'dark'],
    ['system light', { dark: false }, 'light'],
    ['a stored preference', { dark: true, stored: 'light' }, 'light'],
    ['a mode forced on the root', { dark: false, stored: 'light', forced: 'dark' }, 'dark'],
  ])('%s', (_label, setup, mode) => {
    const win = fakeWindow(setup)
    expect(resolveColorMode(win)).toBe(mode)
    expect([...win.document.documentElement.classList]).toEqual([mode])
  })

  it('runs from its own text, as the page shell inlines it', () => {
    const win = fakeWindow({ dark: true })
    new Function('window', `(${resolveColorMode.toString()})(window)`)(win)
    expect(win.__LIRRA_COLOR_MODE__).toEqual({ preference: 'system', value: 'dark' })
  })

  it('follows a change of the system appearance at once and after each navigation', () => {
    const win = fakeWindow({ dark: false })
    resolveColorMode(win)
    const afterEach = []
    followColorMode(win, { afterEach: (hook) => afterEach.push(hook) })
    expect(win.storage.get('lirra-color-mode')).toBe('system')

    win.switchAppearance(true)
    expect([...win.document.documentElement.classList]).toEqual(['dark'])
    expect(win.document.head.querySelector('style')).toBeNull()

    win.dark = false
    afterEach.forEach((hook) => hook())
    expect([...win.document.documentElement.classList]).toEqual(['light'])
  })
})
