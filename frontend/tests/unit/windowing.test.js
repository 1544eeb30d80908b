import { describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, withDirectives } from 'vue'
import { mount } from '@vue/test-utils'
import { itemOffsets, itemsWithin, spaceAround } from '@/lib/windowing.js'
import { useWindowedList } from '@/composables/useWindowedList.js'

describe('items of a band', () => {
  // Items of 10, 20 and 30 px, 5 px apart: 0-10, 15-35, 40-70.
  const offsets = itemOffsets([10, 20, 30], 5)

  it.each([
    ['the whole list', -100, 100, { start: 0, end: 3 }],
    ['the first item only', 0, 12, { start: 0, end: 1 }],
    ['a gap meets no item', 11, 14, { start: 1, end: 1 }],
    ['the last two, from inside the second', 20, 50, { start: 1, end: 3 }],
    ['an edge that only touches an item', 35, 40, { start: 2, end: 2 }],
    ['below the list', 80, 200, { start: 3, end: 3 }],
  ])('%s', (_, top, bottom, range) => {
    expect(itemsWithin(offsets, 5, top, bottom)).toEqual(range)
  })

  it('leaves as much space around the drawn items as the others take', () => {
    expect(spaceAround(offsets, { start: 1, end: 2 })).toEqual({ before: 15, after: 35 })
    expect(spaceAround(offsets, { start: 0, end: 3 })).toEqual({ before: 0, after: 0 })
    expect(itemsWithin(itemOffsets([], 5), 5, 0, 100)).toEqual({ start: 0, end: 0 })
  })
})

describe('windowed list', () => {
  const items = Array.from({ length: 10000 }, (_, index) => ({ id: index }))

  // A scrolling box around the list; jsdom lays nothing out, so the list's
  // place on screen is told by `listTop`, and item sizes by the observer.
  function mountList({ listTop = () => 0 } = {}) {
    let observed
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback) {
          observed = callback
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    )
    vi.stubGlobal('requestAnimationFrame', (callback) => setTimeout(callback, 0))
    let state
    const wrapper = mount(
      defineComponent({
        setup() {
          state = useWindowedList({ value: items }, { key: (item) => item.id, estimate: () => 100, gap: 0 })
          return () =>
            h('div', { class: 'scroller', style: 'overflow-y: auto' }, [
              h(
                'div',
                { ref: state.list, style: state.padding.value },
                state.shown.value.map((item) =>
                  withDirectives(h('div', { key: item.id, 'data-id': item.id }), [[state.vMeasure, item]]),
                ),
              ),
            ])
        },
      }),
      { attachTo: document.body },
    )
    const list = wrapper.find('.scroller > div').element
    list.getBoundingClientRect = () => ({ top: listTop() })
    const resize = (heights) =>
      observed(
        Object.entries(heights).map(([id, height]) => ({
          target: wrapper.find(`[data-id="${id}"]`).element,
          borderBoxSize: [{ blockSize: height }],
        })),
      )
    return { wrapper, state, resize, scroller: wrapper.find('.scroller').element }
  }

  const drawn = (wrapper) => wrapper.findAll('[data-id]').map((item) => Number(item.attributes('data-id')))
  // Frames are timers here: the drawing follows within a few of them.
  const drawnSoon = (wrapper, items) => vi.waitFor(() => expect(drawn(wrapper)).toEqual(items))

  it('draws the visible items first, then those near them, with padding for the 9,984 others', async () => {
    const { wrapper } = mountList()
    await nextTick()
    // The visible 768 px (jsdom's window)...
    expect(drawn(wrapper)).toEqual([...Array(8).keys()])
    // ...and, a frame later, 800 px below it too.
    await drawnSoon(wrapper, [...Array(16).keys()])
    const style = wrapper.find('.scroller > div').attributes('style')
    expect(style).toContain('padding-top: 0px')
    expect(style).toContain(`padding-bottom: ${(10000 - 16) * 100}px`)
  })

  it('follows the scroll position', async () => {
    let top = 0
    const { wrapper, scroller } = mountList({ listTop: () => top })
    await drawnSoon(wrapper, [...Array(16).keys()])
    top = -500000
    scroller.dispatchEvent(new Event('scroll'))
    await drawnSoon(wrapper, [...Array(24).keys()].map((index) => 4992 + index))
    expect(wrapper.find('.scroller > div').attributes('style')).toContain('padding-top: 499200px')
  })

  it('keeps what is on screen in place when items above it turn out taller', async () => {
    const { wrapper, resize, scroller } = mountList({ listTop: () => -5000 })
    scroller.scrollTop = 5000
    scroller.dispatchEvent(new Event('scroll'))
    await drawnSoon(wrapper, [...Array(24).keys()].map((index) => 42 + index))
    // Item 45 ends above the visible part, item 50 is on screen.
    resize({ 45: 160, 50: 300 })
    expect(scroller.scrollTop).toBe(5060)
    // Item 64 now starts below the drawn band.
    await drawnSoon(wrapper, [...Array(22).keys()].map((index) => 42 + index))
    expect(wrapper.find('.scroller > div').attributes('style')).toContain(`padding-bottom: ${(10000 - 64) * 100}px`)
  })
})
