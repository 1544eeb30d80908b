import { resolveColorMode } from '../src/theme/color-mode.js'

// Head additions of each window's page shell: the colour-mode script (it must
// run before the first paint, so it is inlined) and a preload of the shell's
// entry module; the main window's shell also prefetches the modules its first
// page needs next.
export function pageShell() {
  return {
    name: 'lirra:page-shell',
    transformIndexHtml: {
      order: 'post',
      handler(_html, context) {
        return [
          {
            tag: 'script',
            children: `(${resolveColorMode.toString()})(window)`,
            injectTo: 'head',
          },
          ...prefetchTags(context),
        ]
      },
    },
  }
}

const prefetched = [/\/layouts\/DefaultLayout\.vue$/, /\/pages\/ModelsPage\.vue$/]

function prefetchTags({ bundle, chunk: entry }) {
  if (!bundle || !entry) return []
  const preload = { tag: 'link', attrs: { rel: 'modulepreload', crossorigin: true, href: `/${entry.fileName}` }, injectTo: 'head' }
  if (entry.name !== 'main') return [preload]
  const files = new Set()
  for (const chunk of Object.values(bundle)) {
    if (chunk.type !== 'chunk' || !chunk.facadeModuleId) continue
    if (!prefetched.some((pattern) => pattern.test(chunk.facadeModuleId))) continue
    files.add(chunk.fileName)
    for (const css of chunk.viteMetadata?.importedCss ?? []) files.add(css)
  }
  files.add('logo.png')
  const hints = [...files].map((file) => ({ tag: 'link', attrs: { rel: 'prefetch', href: `/${file}` }, injectTo: 'head' }))
  return [preload, ...hints]
}
