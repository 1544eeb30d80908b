// The recorder's level animation: five wavy lines whose height follows the
// microphone level while recording, and a calm form while transcribing.

export const LINE_COUNT = 5
export const POINT_COUNT = 76

// Mean of spectrum bins 2 to 99, scaled to 0..1.
export function inputLevel(bins) {
  let sum = 0
  for (let bin = 2; bin < 100 && bin < bins.length; bin++) sum += bins[bin]
  return sum / 98 / 255
}

// Both terms weigh 0.7, so a steady input settles at 7/3 of its level.
export function accumulateLevel(accumulated, level) {
  return 0.7 * accumulated + 0.7 * level
}

// Shape of line i; level is null in the calm form.
export function lineShape(i, height, level) {
  const live = level !== null
  const gain = live && level !== 0 ? 0.4 + level : 1
  const baseOpacity = 0.7 - 0.2 * i
  return {
    amplitude: (5 - i) * height * 0.035 * gain - 2,
    opacity: live ? Math.min(1, baseOpacity + 0.3 * level) : baseOpacity,
    frequency: 3 + 0.5 * i,
    phase: (i * Math.PI) / 3,
  }
}

export function linePoints(shape, width, height, tau) {
  const centre = height / 2
  const { amplitude, frequency: p, phase } = shape
  const points = []
  for (let j = 0; j < POINT_COUNT; j++) {
    const u = j / (POINT_COUNT - 1)
    const wave =
      0.8 * Math.sin(Math.PI * u * p + 4 * tau + phase) +
      0.4 * Math.sin(Math.PI * u * 0.5 * p + 2.6 * tau) +
      0.2 * Math.sin(Math.PI * u * 0.3 * p + 1.8 * tau) +
      0.1 * Math.sin(Math.PI * u * 0.2 * p + 1.2 * tau)
    points.push([u * width, centre + wave * amplitude * Math.sin(Math.PI * u)])
  }
  return points
}

function rgba(red, green, blue, opacity) {
  return `rgba(${red}, ${green}, ${blue}, ${Math.min(1, Math.max(0, opacity))})`
}

// The lines' colours: pale blue on the dark page, a deep blue on the light
// one, where the pale lines would vanish.
export const LINE_COLOURS = {
  dark: { edge: [200, 220, 255], end: [200, 200, 255] },
  light: { edge: [30, 60, 150], end: [40, 40, 150] },
}

// Colour stops of the vertical gradient each line is stroked with.
export function gradientStops(opacity, colours = LINE_COLOURS.dark) {
  return [
    [0, rgba(...colours.edge, opacity)],
    [0.5, rgba(...colours.edge, opacity + 0.1)],
    [1, rgba(...colours.end, opacity)],
  ]
}

// Draws the five lines on a 2-D context; level is null in the calm form.
export function drawLines(context, width, height, tau, level, colours = LINE_COLOURS.dark) {
  const centre = height / 2
  for (let i = 0; i < LINE_COUNT; i++) {
    const shape = lineShape(i, height, level)
    const gradient = context.createLinearGradient(0, centre - shape.amplitude, 0, centre + shape.amplitude)
    for (const [offset, colour] of gradientStops(shape.opacity, colours)) gradient.addColorStop(offset, colour)
    context.strokeStyle = gradient
    context.lineWidth = 1
    context.beginPath()
    linePoints(shape, width, height, tau).forEach(([x, y], j) => (j === 0 ? context.moveTo(x, y) : context.lineTo(x, y)))
    context.stroke()
  }
}
