import { describe, expect, it } from 'vitest'
import { POINT_COUNT, accumulateLevel, gradientStops, inputLevel, linePoints, lineShape } from '@/lib/levels.js'

const spectrum = (fill) => Uint8Array.from({ length: 256 }, (_, bin) => fill(bin))

describe('input level', () => {
  it.each([
    ['silence', spectrum(() => 0), 0],
    ['full scale in bins 2 to 99', spectrum((bin) => (bin >= 2 && bin < 100 ? 255 : 0)), 1],
    ['only the skipped bins and those past 99', spectrum((bin) => (bin < 2 || bin >= 100 ? 255 : 0)), 0],
    ['half scale everywhere', spectrum(() => 51), 0.2],
  ])('%s', (_label, bins, level) => {
    expect(inputLevel(bins)).toBeCloseTo(level, 10)
  })

  it('settles a steady input at 7/3 of its level', () => {
    let accumulated = 0
    for (let frame = 0; frame < 200; frame++) accumulated = accumulateLevel(accumulated, 0.3)
    expect(accumulated).toBeCloseTo(0.7, 10)
    expect(accumulateLevel(0.5, 0.2)).toBeCloseTo(0.49, 10)
  })
})

describe('line shapes', () => {
  const height = 120
  it.each([
    // line, level (null: calm), amplitude, opacity
    [0, null, 5 * 120 * 0.035 - 2, 0.7],
    [4, null, 120 * 0.035 - 2, -0.1],
    [0, 0, 5 * 120 * 0.035 * 1 - 2, 0.7], // silence: gain 1
    [0, 0.01, 5 * 120 * 0.035 * 0.41 - 2, 0.703], // just above silence: gain 0.41
    [2, 0.5, 3 * 120 * 0.035 * 0.9 - 2, 0.45],
    [4, 0.5, 120 * 0.035 * 0.9 - 2, 0.05],
    [1, 2, 4 * 120 * 0.035 * 2.4 - 2, 1], // opacity capped at 1
  ])('line %i at level %s', (i, level, amplitude, opacity) => {
    const shape = lineShape(i, height, level)
    expect(shape.amplitude).toBeCloseTo(amplitude, 10)
    expect(shape.opacity).toBeCloseTo(opacity, 10)
    expect(shape.frequency).toBe(3 + 0.5 * i)
    expect(shape.phase).toBeCloseTo((i * Math.PI) / 3, 10)
  })

  it('keeps the fifth line invisible until 0.3 × level passes 0.1', () => {
    const alpha = (level) => Number(gradientStops(lineShape(4, 120, level).opacity)[0][1].match(/([\d.]+)\)$/)[1])
    expect(alpha(null)).toBe(0)
    expect(alpha(0.3)).toBe(0)
    expect(alpha(0.5)).toBeGreaterThan(0)
  })

  it('clamps gradient opacities to 0..1 and lightens the middle stop', () => {
    expect(gradientStops(0.95).map(([offset, colour]) => [offset, colour])).toEqual([
      [0, 'rgba(200, 220, 255, 0.95)'],
      [0.5, 'rgba(200, 220, 255, 1)'],
      [1, 'rgba(200, 200, 255, 0.95)'],
    ])
    expect(gradientStops(-0.1)[1][1]).toBe('rgba(200, 220, 255, 0)')
  })
})

describe('line points', () => {
  const width = 500
  const height = 120
  const shape = lineShape(0, height, null)

  it('has 76 points across the width, pinned to the centre at both ends', () => {
    const points = linePoints(shape, width, height, 1.3)
    expect(points).toHaveLength(POINT_COUNT)
    expect(points[0]).toEqual([0, 60])
    expect(points[75][0]).toBe(500)
    expect(points[75][1]).toBeCloseTo(60, 10)
  })

  it('follows the four-sine wave under the sine envelope', () => {
    const tau = 0.25
    const [x, y] = linePoints(shape, width, height, tau)[30]
    const u = 30 / 75
    const p = 3
    const wave =
      0.8 * Math.sin(Math.PI * u * p + 4 * tau) +
      0.4 * Math.sin(Math.PI * u * 0.5 * p + 2.6 * tau) +
      0.2 * Math.sin(Math.PI * u * 0.3 * p + 1.8 * tau) +
      0.1 * Math.sin(Math.PI * u * 0.2 * p + 1.2 * tau)
    expect(x).toBeCloseTo(200, 10)
    expect(y).toBeCloseTo(60 + wave * shape.amplitude * Math.sin(Math.PI * u), 10)
  })

  it('mirrors the wave when the amplitude is negative', () => {
    const tiny = lineShape(4, 10, null) // 1 × 10 × 0.035 − 2 < 0
    const flipped = { ...tiny, amplitude: -tiny.amplitude }
    const a = linePoints(tiny, 100, 10, 0.5)
    const b = linePoints(flipped, 100, 10, 0.5)
    expect(tiny.amplitude).toBeLessThan(0)
    a.forEach(([, y], j) => expect(y - 5).toBeCloseTo(-(b[j][1] - 5), 10))
  })
})
