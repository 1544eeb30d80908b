import { createServer } from 'node:http'
import { readFile, stat } from 'node:fs/promises'
import { extname, join } from 'node:path'

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.png': 'image/png',
  '.webp': 'image/webp',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
}

async function isFile(path) {
  try {
    return (await stat(path)).isFile()
  } catch {
    return false
  }
}

// The same lookup as the app's own scheme handler: the path, then path +
// ".html", then path + "/index.html", and the page shell for anything else.
export async function lookup(root, urlPath) {
  let path = decodeURIComponent(urlPath)
  if (path.endsWith('/')) path = path.slice(0, -1)
  if (path === '') path = '/index.html'
  for (const candidate of [path, `${path}.html`, `${path}/index.html`, '/index.html']) {
    const file = join(root, candidate)
    if (file.startsWith(root) && (await isFile(file))) return candidate
  }
  return null
}

export function startStaticServer(root) {
  const server = createServer(async (request, response) => {
    const found = await lookup(root, new URL(request.url, 'http://127.0.0.1').pathname)
    if (!found) {
      response.writeHead(404).end()
      return
    }
    const body = await readFile(join(root, found))
    response.writeHead(200, { 'content-type': types[extname(found)] ?? 'application/octet-stream' }).end(body)
  })
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      resolve({ origin: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) })
    })
  })
}
