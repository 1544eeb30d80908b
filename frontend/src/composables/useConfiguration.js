import { onMounted, onUnmounted } from 'vue'
import { invoke } from '@/bridge/core.js'
import { onNotice } from '@/lib/notice.js'
import { createLoadingFlags } from './loadingFlags.js'
import { useLanguageSetting } from './useLanguageSetting.js'
import { useLaunchSetting } from './useLaunchSetting.js'
import { useMicrophoneSetting } from './useMicrophoneSetting.js'
import { useShortcutSetting } from './useShortcutSetting.js'

export const MICROPHONE_DENIED_TEXT =
  "Permission microphone refusée. Veuillez l'activer dans les paramètres système."

// The Configuration page: four sections loaded together at mount, then the
// recorder window's microphone notice is answered while the page is shown.
export function useConfiguration() {
  const loading = createLoadingFlags()
  const shortcut = useShortcutSetting(loading)
  const microphone = useMicrophoneSetting(loading)
  const language = useLanguageSetting(loading)
  const launch = useLaunchSetting(loading)
  let stopNotice = null
  let unmounted = false

  function onMicrophoneDenied() {
    shortcut.error.value = MICROPHONE_DENIED_TEXT
    invoke('open_system_preferences', { section: 'microphone' }).catch((error) =>
      console.error('Failed to open system preferences:', error),
    )
  }

  onMounted(async () => {
    await Promise.all([shortcut.load(), microphone.load(), language.load(), launch.load()])
    if (!unmounted) stopNotice = onNotice('microphone-permission-denied', onMicrophoneDenied)
  })
  onUnmounted(() => {
    unmounted = true
    stopNotice?.()
  })

  return { loading, shortcut, microphone, language, launch }
}
