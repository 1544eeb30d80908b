// Command bridge: the native shell injects window.__LIRRA_IPC__ into every
// page before the page's own scripts run.
function pageInterface() {
  return window.__LIRRA_IPC__
}

// Resolves with the command's JSON result; rejects with its error (an error
// text for the application's own commands).
export async function invoke(cmd, args = {}, options) {
  return pageInterface().invoke(cmd, args, options)
}

// Registers a page function the native side may call by the returned number.
export function transformCallback(callback, once = false) {
  return pageInterface().transformCallback(callback, once)
}
