const recordDateOptions = {
  year: 'numeric',
  month: 'short',
  day: '2-digit',
  hour: '2-digit',
  minute: '2-digit',
}

// "Nov 14, 2023, 05:13 PM" in the machine's time zone, from Unix seconds.
export function formatRecordDate(timestamp) {
  return new Date(timestamp * 1000).toLocaleString('en-US', recordDateOptions)
}
