// Icons are bundled at build time (see build/icons.js): the offline build of
// the icon component renders them from memory and never fetches.
import { Icon, addCollection, addIcon as storeIcon } from '@iconify/vue/dist/offline'

const known = new Set()

// The kit names its own icons "lucide-chevron-down" as well as
// "lucide:chevron-down"; the offline store matches names exactly, so each icon
// is kept under both spellings.
export function addIcon(name, data) {
  for (const spelling of new Set([name, name.replace(':', '-')])) {
    known.add(spelling)
    storeIcon(spelling, data)
  }
  return true
}

export function iconLoaded(name) {
  return known.has(name)
}

export { Icon, addCollection }
