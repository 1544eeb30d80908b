import { reactive } from 'vue'

// One flag per section of the Configuration page, on while one of its
// commands runs.
export function createLoadingFlags() {
  return reactive({ microphones: false, language: false, systemSettings: false, shortcut: false })
}

export async function whileLoading(flags, key, task) {
  flags[key] = true
  try {
    return await task()
  } finally {
    flags[key] = false
  }
}
