import { ref } from 'vue'
import { invoke } from '@/bridge/core.js'
import { whileLoading } from './loadingFlags.js'

// The microphone select: the listed input devices, the system default first.
const SYSTEM_DEFAULT = [{ value: 'default', label: 'System Default' }]

export function useMicrophoneSetting(flags) {
  const microphone = ref('')
  const options = ref([])

  function fallBackToDefault() {
    options.value = SYSTEM_DEFAULT
    microphone.value = 'default'
  }

  function load() {
    return whileLoading(flags, 'microphones', async () => {
      try {
        const devices = await invoke('get_input_devices')
        if (!devices.length) return fallBackToDefault()
        options.value = devices.map((device) => ({ value: device.id, label: device.name }))
        microphone.value = (await invoke('get_current_device')) || 'default'
      } catch (error) {
        console.error('Failed to load microphones:', error)
        fallBackToDefault()
      }
    })
  }

  function choose(deviceId) {
    microphone.value = deviceId
    return whileLoading(flags, 'microphones', async () => {
      try {
        await invoke('set_input_device', { deviceId })
      } catch (error) {
        console.error('Failed to set microphone:', error)
      }
    })
  }

  return { microphone, options, load, choose }
}
