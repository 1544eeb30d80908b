import { onMounted, reactive, ref } from 'vue'
import { invoke } from '@/bridge/core.js'
import { useCopiedFlags } from './useCopiedFlags.js'

export const FOLD_LIMIT = 300

export function canUnfold(text) {
  return text.length > FOLD_LIMIT
}

// The History page: records newest first, as the native side lists them.
export function useHistory() {
  const records = ref([])
  const expanded = reactive({})
  const { copied, copy } = useCopiedFlags('Error during copy:')

  async function load() {
    try {
      records.value = await invoke('get_transcription_history')
    } catch (error) {
      console.error('Error loading transcriptions:', error)
    }
  }

  async function remove(id) {
    try {
      await invoke('delete_transcription', { id })
    } catch (error) {
      console.error('Error during deletion:', error)
      return
    }
    records.value = records.value.filter((record) => record.id !== id)
  }

  function toggle(id) {
    expanded[id] = !expanded[id]
  }

  onMounted(load)

  return { records, copied, expanded, copy: (record) => copy(record.id, record.text), remove, toggle }
}
