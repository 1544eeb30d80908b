import { onMounted, onUnmounted, ref } from 'vue'
import { invoke } from '@/bridge/core.js'

const POLL_MS = 1000

// Catalogue order; an installed model of the same name marks its entry.
export function markInstalled(catalogue, installed) {
  return catalogue.map((entry) => {
    const match = installed.find((model) => model.name === entry.name)
    return match ? { ...entry, is_installed: true, is_active: match.is_active } : entry
  })
}

// State and actions of the Models page: the list, and the one download it
// follows by polling its percentage once a second.
export function useModels() {
  const models = ref([])
  const downloadingModel = ref(null)
  const percentage = ref(0)
  const downloading = ref(false)
  let timer = null

  function showDownload(name) {
    downloadingModel.value = name
    downloading.value = true
  }

  function endDownload() {
    downloading.value = false
    downloadingModel.value = null
  }

  async function loadModels() {
    try {
      const catalogue = await invoke('get_available_models')
      const installed = await invoke('get_installed_models')
      models.value = markInstalled(catalogue, installed.models)
      const running = await invoke('get_downloading_model')
      if (running) {
        showDownload(running)
        await pollProgress()
      }
    } catch (error) {
      console.error(error)
    }
  }

  async function pollProgress() {
    let value
    try {
      value = await invoke('get_download_progress')
    } catch (error) {
      console.error('Error getting progress:', error)
      return
    }
    if (value !== null && value !== undefined) percentage.value = value
    if (value === null || value === undefined || value >= 100) {
      endDownload()
      loadModels()
    }
  }

  function startDownload(name) {
    if (downloading.value) return
    showDownload(name)
    percentage.value = 0
    // Not awaited: the poll notices the end; only a refusal needs handling.
    invoke('download_model', { modelName: name }).catch((error) => {
      console.error('Download error:', error)
      endDownload()
    })
  }

  async function deleteModel(name) {
    try {
      await invoke('delete_model', { modelName: name })
      await loadModels()
    } catch (error) {
      console.log(error)
    }
  }

  async function activateModel(entry) {
    if (!entry.is_installed) return
    if (entry.is_active) {
      console.log('This model is already active')
      return
    }
    try {
      await invoke('set_active_model', { modelName: entry.name })
      await loadModels()
    } catch (error) {
      console.log(error)
    }
  }

  onMounted(() => {
    loadModels()
    timer = setInterval(() => {
      if (downloading.value) pollProgress()
    }, POLL_MS)
  })
  onUnmounted(() => clearInterval(timer))

  return { models, downloadingModel, percentage, downloading, startDownload, deleteModel, activateModel }
}
