// Serves a folder on 127.0.0.1 so that Chromium can load the built page over HTTP (module
// scripts do not load from file:// addresses). Unknown paths answer index.html, as the program
// does.   node static_server.mjs <folder> <port>
import { createServer } from 'node:http'
import { readFile } from 'node:fs/promises'
import { join, normalize, extname } from 'node:path'

const [root, port] = process.argv.slice(2)
const types = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.json': 'application/json',
}
createServer(async (request, response) => {
  const path = normalize(decodeURIComponent(new URL(request.url, 'http://x').pathname))
  let file = join(root, path === '/' ? 'index.html' : path)
  let body
  try {
    body = await readFile(file)
  } catch {
    file = join(root, 'index.html')
    body = await readFile(file)
  }
  response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' })
  response.end(body)
}).listen(Number(port), '127.0.0.1')
