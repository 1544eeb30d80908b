// Where the items of a vertical list of varying heights lie, for a list that
// draws only the items a viewport shows. Items are `gap` apart.

// offsets[i] is the top of item i; offsets[count] is the list's height plus
// one gap.
export function itemOffsets(heights, gap) {
  const offsets = new Float64Array(heights.length + 1)
  for (let i = 0; i < heights.length; i++) offsets[i + 1] = offsets[i] + heights[i] + gap
  return offsets
}

// The first item whose bottom edge lies below `y`; the count when none does.
export function firstItemEndingBelow(offsets, gap, y) {
  let low = 0
  let high = offsets.length - 1
  while (low < high) {
    const middle = (low + high) >> 1
    if (offsets[middle + 1] - gap > y) high = middle
    else low = middle + 1
  }
  return low
}

// The items that meet the band from `top` to `bottom`: [start, end).
export function itemsWithin(offsets, gap, top, bottom) {
  const start = firstItemEndingBelow(offsets, gap, top)
  let low = start
  let high = offsets.length - 1
  while (low < high) {
    const middle = (low + high) >> 1
    if (offsets[middle] >= bottom) high = middle
    else low = middle + 1
  }
  return { start, end: low }
}

// The space the items before `start` and after `end` take: what stands in
// for the items that are not drawn.
export function spaceAround(offsets, { start, end }) {
  const count = offsets.length - 1
  return { before: offsets[start], after: offsets[count] - offsets[end] }
}
