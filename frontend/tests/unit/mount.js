import { mount } from '@vue/test-utils'
import { defineComponent, h } from 'vue'

// Runs a composable inside a mounted component so its mount and unmount hooks fire.
export function withSetup(composable) {
  let result
  const wrapper = mount(
    defineComponent({
      setup() {
        result = composable()
        return () => h('div')
      },
    }),
  )
  return { result, wrapper }
}

// Lets pending promise callbacks run; microtasks only, so it works under fake timers too.
export async function settle(rounds = 50) {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}
