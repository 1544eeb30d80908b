// A file name longer than `limit` characters shows its first `limit` and "...".
export function shortenName(name, limit = 40) {
  return name.length > limit ? `${name.slice(0, limit)}...` : name
}

// Commands reject with a text; anything else is shown by its message.
export function errorText(error) {
  if (typeof error === 'string') return error
  if (error instanceof Error) return error.message
  return String(error)
}
