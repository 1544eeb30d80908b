import { onMounted, reactive, shallowRef } from 'vue'
import { invoke } from '@/bridge/core.js'
import { useCopiedFlags } from './useCopiedFlags.js'

export const FOLD_LIMIT = 300

export function canUnfold(text) {
  return text.length > FOLD_LIMIT
}

// The space between two cards, and a card's height as drawn folded: its
// frame and header row, up to 8 lines of text of about 42 characters at
// 20 px, and the unfold button's row. Only a guess until the card is
// drawn and measured.
export const CARD_GAP = 16
const CARD_FRAME = 64
const LINE_HEIGHT = 20
const CHARACTERS_PER_LINE = 42
const FOLDED_LINES = 8
const UNFOLD_ROW = 36

export function estimateCardHeight(record) {
  const lines = Math.min(FOLDED_LINES, Math.max(1, Math.ceil(record.text.length / CHARACTERS_PER_LINE)))
  return CARD_FRAME + lines * LINE_HEIGHT + (canUnfold(record.text) ? UNFOLD_ROW : 0)
}

// The History page: records newest first, as the native side lists them.
// The list is replaced, never changed in place: thousands of records need
// no deep reactivity.
export function useHistory() {
  const records = shallowRef([])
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
