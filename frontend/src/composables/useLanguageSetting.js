import { ref } from 'vue'
import { invoke } from '@/bridge/core.js'
import { whileLoading } from './loadingFlags.js'

export const LANGUAGE_OPTIONS = [
  { value: 'fr', label: 'French' },
  { value: 'en', label: 'English' },
  { value: 'es', label: 'Español' },
  { value: 'de', label: 'Deutsch' },
  { value: 'it', label: 'Italiano' },
  { value: 'pt', label: 'Português' },
  { value: 'nl', label: 'Nederlands' },
  { value: 'auto', label: 'Auto-detect' },
]

export function useLanguageSetting(flags) {
  const language = ref('fr')

  function load() {
    return whileLoading(flags, 'language', async () => {
      try {
        language.value = (await invoke('get_language')) || 'fr'
      } catch (error) {
        console.error('Failed to load language setting:', error)
        language.value = 'fr'
      }
    })
  }

  function choose(code) {
    language.value = code
    return whileLoading(flags, 'language', async () => {
      try {
        await invoke('set_language', { language: code })
      } catch (error) {
        console.error('Failed to set language:', error)
      }
    })
  }

  return { language, options: LANGUAGE_OPTIONS, load, choose }
}
