export const catalogue = ['Small', 'Medium', 'Large'].map((name, index) => ({
  name,
  provider: 'Whisper',
  speed: [8, 6, 4][index],
  accuracy: [7, 9, 10][index],
  size: ['500MB', '1.5GB', '3GB'][index],
  is_installed: false,
  is_active: false,
  logo: 'whisper.webp',
}))

export const installedSmall = {
  models: [{ ...catalogue[0], size: '465MB', is_installed: true, is_active: true, logo: 'whisper.png' }],
  active_model: 'Small',
}

export const modelAnswers = (extra = {}) => ({
  get_available_models: { ok: catalogue },
  get_installed_models: { ok: installedSmall },
  get_downloading_model: { ok: null },
  get_download_progress: { ok: null },
  ...extra,
})

export const records = [
  { id: 'b1', text: 'Remind me to call the bakery before noon.', model: 'Small', timestamp: 1700000000, audio_path: null },
  { id: 'a2', text: 'A long dictation. '.repeat(30).trim(), model: 'Small', timestamp: 1699990000, audio_path: null },
]

// Runs in the page: `count` records, newest first, as the history's answer
// (made there: as a test argument they would slow down the page's start).
// Record i is "Dictée i." followed by i % 30 more sentences.
export function installLongHistory(count) {
  const records = Array.from({ length: count }, (_, i) => ({
    id: `r${i}`,
    text: `Dictée ${i}.` + ' Un mot de plus.'.repeat(i % 30),
    model: 'Small',
    timestamp: 1700000000 - i * 600,
    audio_path: null,
  }))
  window.__LIRRA_TEST__.answers.get_transcription_history = { ok: records }
}

export const configurationAnswers = (extra = {}) => ({
  get_recorder_shortcut: { ok: '⌃+Space' },
  set_recorder_shortcut: { ok: null },
  get_input_devices: {
    ok: [
      { id: 'default', name: 'System Default' },
      { id: 'device_1_USB_Microphone', name: 'USB Microphone' },
    ],
  },
  get_current_device: { ok: 'device_1_USB_Microphone' },
  set_input_device: { ok: null },
  get_language: { ok: 'en' },
  set_language: { ok: null },
  get_system_settings: { ok: { launch_on_login: false } },
  set_launch_on_login: { ok: null },
  open_system_preferences: { ok: null },
  ...extra,
})
