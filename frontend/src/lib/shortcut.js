// The shortcut's text form joins its parts with "+" ("⌃+Space"); fields and
// badges show them with spaces around ("⌃ + Space").
export const DEFAULT_SHORTCUT = '⌃+Space'

export function displayShortcut(text) {
  return text.split('+').join(' + ')
}

export function joinDisplay(parts) {
  return parts.join(' + ')
}

export function joinStored(parts) {
  return parts.join('+')
}

// Modifier signs held during a key-down, in the stored order.
export function modifierSigns(event) {
  const signs = []
  if (event.metaKey) signs.push('⌘')
  if (event.shiftKey) signs.push('⇧')
  if (event.altKey) signs.push('⌥')
  if (event.ctrlKey) signs.push('⌃')
  return signs
}

const namedKeys = {
  Space: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  Backspace: 'Backspace',
  Delete: 'Delete',
  Insert: 'Insert',
  Home: 'Home',
  End: 'End',
  PageUp: 'PageUp',
  PageDown: 'PageDown',
  ArrowLeft: '←',
  ArrowRight: '→',
  ArrowUp: '↑',
  ArrowDown: '↓',
  CapsLock: 'CapsLock',
}

// The function keys the native side knows by name; F13 and above it does not.
const FUNCTION_KEY = /^F([1-9]|1[0-2])$/

// The key part of a key-down, or null for keys a shortcut cannot use
// (punctuation, keypad digits, F13 and above, modifiers alone).
export function keyPart({ code, key }) {
  if (code === 'Space') return 'Space'
  if (/^Key[A-Z]$/.test(code)) {
    // Follow the keyboard layout, but fall back to the physical letter when
    // the key produced something else (Option-modified letters).
    return /^[a-z]$/i.test(key) ? key.toUpperCase() : code.slice(3)
  }
  if (/^Digit[0-9]$/.test(code)) return code.slice(5)
  if (FUNCTION_KEY.test(code)) return code
  if (Object.hasOwn(namedKeys, code)) return namedKeys[code]
  if (Object.hasOwn(namedKeys, key)) return namedKeys[key]
  return null
}
