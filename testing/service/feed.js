// Release feed of the desktop program's updater, served under /downloads/.
//
// The program reads GET /downloads/desktop/latest.json and then downloads the installer that the
// feed names. This module is the place for that feed: `startService` hands it every request
// whose path lies under /downloads/ together with its `releasesDir` option (a folder of release
// files, or undefined). Until a feed is defined here, every such request answers 404.

import { sendJson } from './src/http.js';

/**
 * @param {{releasesDir?: string}} options
 */
export function createReleaseFeed(options = {}) {
  const { releasesDir } = options;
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
      sendJson(res, 404, { message: `Cannot ${req.method} ${url.pathname}`, code: 'NOT_FOUND' });
    },
  };
}
