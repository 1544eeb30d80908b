import { computed, onMounted, onUnmounted, shallowRef, triggerRef, watch } from 'vue'
import { firstItemEndingBelow, itemOffsets, itemsWithin, spaceAround } from '@/lib/windowing.js'

// Items drawn this far above and below the visible part, in pixels, so that
// scrolling shows drawn items before the next ones are made. The first
// drawing shows the visible items alone; the margin follows a frame later.
const MARGIN = 800

function isPage(scroller) {
  return scroller === document.scrollingElement || scroller === document.documentElement
}

function scrollerOf(element) {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const { overflowY } = getComputedStyle(node)
    if (overflowY === 'auto' || overflowY === 'scroll') return node
  }
  return document.scrollingElement ?? document.documentElement
}

// A long list that draws only the items near the visible part of the
// element it scrolls in; padding above and below stands in for the others.
// Items are measured once drawn (estimated before), so they may have any
// height and change it. `key` names an item, `estimate` guesses its height,
// `gap` is the space between two items.
//
// Returns the list element's ref, the items to draw, the list's padding and
// a directive that measures an item's element: v-measure="item".
export function useWindowedList(items, { key, estimate, gap = 0 }) {
  const list = shallowRef(null)
  const measured = shallowRef(new Map())
  const viewport = shallowRef({ top: 0, height: 0 })
  const margin = shallowRef(0)
  let scroller = null
  let frame = 0

  const indexOfKey = computed(() => new Map(items.value.map((item, index) => [key(item), index])))
  const heights = computed(() => items.value.map((item) => measured.value.get(key(item)) ?? estimate(item)))
  const offsets = computed(() => itemOffsets(heights.value, gap))
  const range = computed(() => {
    const { top, height } = viewport.value
    return itemsWithin(offsets.value, gap, top - margin.value, top + height + margin.value)
  })
  const shown = computed(() => items.value.slice(range.value.start, range.value.end))
  const padding = computed(() => {
    const { before, after } = spaceAround(offsets.value, range.value)
    return { paddingTop: `${before}px`, paddingBottom: `${after}px` }
  })

  // Where the visible part lies, from the top of the list.
  function follow() {
    frame = 0
    if (!list.value || !scroller) return
    const page = isPage(scroller)
    const scrollerTop = page ? 0 : scroller.getBoundingClientRect().top
    const height = (page ? window.innerHeight : scroller.clientHeight) || window.innerHeight
    viewport.value = { top: scrollerTop - list.value.getBoundingClientRect().top, height }
  }

  function followSoon() {
    if (!frame) frame = requestAnimationFrame(follow)
  }

  // A measured item above the visible part moves everything below it: the
  // scroll position moves with it, so that what the user looks at stays.
  const elementItems = new WeakMap()
  const resizes =
    typeof ResizeObserver === 'undefined'
      ? null
      : new ResizeObserver((entries) => {
          const firstVisible = firstItemEndingBelow(offsets.value, gap, viewport.value.top)
          const sizes = measured.value
          let shift = 0
          let changed = false
          for (const entry of entries) {
            const item = elementItems.get(entry.target)
            if (!item || !entry.target.isConnected) continue
            const height = entry.borderBoxSize?.[0]?.blockSize ?? entry.target.offsetHeight
            const before = sizes.get(key(item)) ?? estimate(item)
            if (Math.abs(height - before) < 0.5) continue
            sizes.set(key(item), height)
            changed = true
            if (indexOfKey.value.get(key(item)) < firstVisible) shift += height - before
          }
          if (!changed) return
          triggerRef(measured)
          if (shift && scroller) scroller.scrollTop += shift
          followSoon()
        })

  const vMeasure = {
    mounted(element, { value }) {
      elementItems.set(element, value)
      resizes?.observe(element)
    },
    updated(element, { value }) {
      elementItems.set(element, value)
    },
    unmounted(element) {
      resizes?.unobserve(element)
    },
  }

  function attach(element) {
    scroller = scrollerOf(element)
    const target = isPage(scroller) ? window : scroller
    target.addEventListener('scroll', followSoon, { passive: true })
    window.addEventListener('resize', followSoon)
    follow()
    requestAnimationFrame(() => setTimeout(() => (margin.value = MARGIN)))
    return () => {
      target.removeEventListener('scroll', followSoon)
      window.removeEventListener('resize', followSoon)
      scroller = null
    }
  }

  let detach = null
  onMounted(() => {
    watch(
      list,
      (element) => {
        detach?.()
        detach = element ? attach(element) : null
      },
      { immediate: true, flush: 'post' },
    )
  })
  onUnmounted(() => {
    detach?.()
    cancelAnimationFrame(frame)
    resizes?.disconnect()
  })

  return { list, shown, padding, vMeasure }
}
