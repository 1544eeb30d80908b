// Every icon the pages name; the build bundles their shapes so no icon service is ever asked.
export const pageIcons = [
  'ri:voice-ai-line',
  'ri:mic-ai-fill',
  'mdi:brain-freeze',
  'si:settings-cute-fill',
  'lucide:x',
  'majesticons:arrow-down',
  'line-md:downloading-loop',
  'solar:soundwave-bold',
  'svg-spinners:bars-scale-middle',
  'mdi:text-box-check',
  'solar:copy-line-duotone',
  'heroicons-solid:check',
  'akar-icons:trash-bin',
  'heroicons:chevron-down',
  'heroicons:chevron-up',
]
