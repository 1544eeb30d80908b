import { ref } from 'vue'
import { invoke } from '@/bridge/core.js'
import { whileLoading } from './loadingFlags.js'

// The launch-on-login switch; it flips back when applying the change fails.
export function useLaunchSetting(flags) {
  const launchOnLogin = ref(false)

  function load() {
    return whileLoading(flags, 'systemSettings', async () => {
      try {
        launchOnLogin.value = (await invoke('get_system_settings')).launch_on_login
      } catch (error) {
        console.error('Failed to load system settings:', error)
        launchOnLogin.value = false
      }
    })
  }

  function change(enabled) {
    launchOnLogin.value = enabled
    return whileLoading(flags, 'systemSettings', async () => {
      try {
        await invoke('set_launch_on_login', { enabled })
      } catch (error) {
        console.error('Failed to set launch on login:', error)
        launchOnLogin.value = !enabled
      }
    })
  }

  return { launchOnLogin, load, change }
}
