// Release feed of the desktop program's updater, served under /downloads/desktop/.
//
// The program reads GET /downloads/desktop/latest.json and then downloads the installer that the
// feed names. The feed and the installers are files in `releasesDir` (made by
// testing/releases/make-release.mjs): `latest.json` is served as the feed, with each installer
// address that is a bare file name turned into this service's own address for that file, and
// GET /downloads/desktop/<file> serves that file. Files are read at every request, so a test can
// publish another release while the service runs. Without `releasesDir`, or without a
// latest.json in it, the feed answers 404 (nothing published).
//
// Feed format (JSON):
//   {"version": "1.1.0", "notes": "…", "pubDate": "…",
//    "platforms": {"linux-x86_64-appimage": {"url": "…", "signature": "<.minisig text>"}}}

import { readFile, stat } from 'node:fs/promises';
import path from 'node:path';
import { sendJson } from './src/http.js';

const FEED_PREFIX = '/downloads/desktop/';
const FEED_FILE = 'latest.json';

/**
 * @param {{releasesDir?: string}} options
 */
export function createReleaseFeed(options = {}) {
  const { releasesDir } = options;

  function notFound(req, res, url) {
    sendJson(res, 404, { message: `Cannot ${req.method} ${url.pathname}`, code: 'NOT_FOUND' });
  }

  // A plain file of the releases folder, or null: no folders, no hidden files, no way out.
  async function releaseFile(name) {
    if (!releasesDir || !name || name.includes('/') || name.includes('\\') || name.startsWith('.')) {
      return null;
    }
    const file = path.join(releasesDir, name);
    try {
      return (await stat(file)).isFile() ? file : null;
    } catch {
      return null;
    }
  }

  return {
    releasesDir,

    /** @param {URL} url */
    handles(url) {
      return url.pathname === '/downloads' || url.pathname.startsWith('/downloads/');
    },

    /**
     * @param {import('node:http').IncomingMessage} req
     * @param {import('node:http').ServerResponse} res
     * @param {URL} url
     */
    async handle(req, res, url) {
      if (req.method !== 'GET' || !url.pathname.startsWith(FEED_PREFIX)) return notFound(req, res, url);
      const name = decodeURIComponent(url.pathname.slice(FEED_PREFIX.length));
      const file = await releaseFile(name);
      if (!file) return notFound(req, res, url);

      if (name === FEED_FILE) {
        let feed;
        try {
          feed = JSON.parse(await readFile(file, 'utf8'));
        } catch {
          return sendJson(res, 500, { message: 'the release feed file is not JSON', code: 'BAD_FEED' });
        }
        const base = `http://${req.headers.host ?? '127.0.0.1'}${FEED_PREFIX}`;
        for (const entry of Object.values(feed?.platforms ?? {})) {
          if (entry && typeof entry.url === 'string' && !/^[a-z]+:\/\//i.test(entry.url)) {
            entry.url = new URL(encodeURIComponent(entry.url), base).href;
          }
        }
        return sendJson(res, 200, feed);
      }

      const body = await readFile(file);
      res.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Length': body.length,
        'Cache-Control': 'no-store',
      });
      res.end(body);
    },
  };
}
