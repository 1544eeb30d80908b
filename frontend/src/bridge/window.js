import { invoke } from './core.js'

// Moves the window with the pointer until the button is released.
export function startDragging() {
  return invoke('plugin:window|start_dragging')
}
