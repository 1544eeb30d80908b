// Decides the colour mode ("dark" or "light") and puts it on the root element.
// The page shell inlines this function's text, so it must not refer to
// anything outside itself.
export function resolveColorMode(win) {
  const root = win.document.documentElement
  let preference = 'system'
  try {
    preference = win.localStorage.getItem('lirra-color-mode') || 'system'
  } catch {
    // Storage may be unavailable; the system appearance still applies.
  }
  let mode = preference
  if (preference === 'system') {
    if (win.matchMedia('(prefers-color-scheme: dark)').matches) mode = 'dark'
    else mode = 'light'
  }
  const forced = root.dataset.colorModeForced
  if (forced) mode = forced
  if (!root.classList.contains(mode)) {
    root.classList.remove('dark', 'light')
    root.classList.add(mode)
  }
  win.__LIRRA_COLOR_MODE__ = { preference, value: mode }
  return mode
}

// Keeps the mode in step with the system appearance while the page is open,
// and after each navigation when there is a router. Transitions are switched
// off during the swap so nothing fades.
export function followColorMode(win, router = null) {
  const { preference } = win.__LIRRA_COLOR_MODE__ ?? { preference: 'system' }
  try {
    win.localStorage.setItem('lirra-color-mode', preference)
  } catch {
    // Not stored: the next load falls back to "system", which is the same.
  }
  router?.afterEach(() => resolveColorMode(win))
  win.matchMedia('(prefers-color-scheme: dark)').addEventListener('change', () => swapWithoutTransitions(win))
}

function swapWithoutTransitions(win) {
  const style = win.document.createElement('style')
  style.textContent = '*,*::before,*::after{transition:none!important}'
  win.document.head.appendChild(style)
  resolveColorMode(win)
  void win.getComputedStyle(win.document.body).opacity
  style.remove()
}
