// Small helpers for the service's plain node:http handlers.

const MAX_BODY_BYTES = 64 * 1024;

export class HttpError extends Error {
  /**
   * @param {number} status
   * @param {string | string[]} message
   * @param {string} code
   */
  constructor(status, message, code) {
    super(Array.isArray(message) ? message.join(' ') : message);
    this.status = status;
    this.body = { message, code };
  }
}

/**
 * Writes a JSON answer; `body` undefined writes an empty 204-style answer.
 * @param {import('node:http').ServerResponse} res
 */
export function sendJson(res, status, body, headers = {}) {
  if (body === undefined) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'Content-Type': 'application/json; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
    ...headers,
  });
  res.end(text);
}

export function sendError(res, err) {
  if (err instanceof HttpError) {
    const headers = err.status === 401 ? { 'WWW-Authenticate': 'Bearer' } : {};
    if (err.retryAfterSec) headers['Retry-After'] = String(err.retryAfterSec);
    sendJson(res, err.status, err.body, headers);
  } else {
    sendJson(res, 500, { message: 'Internal Server Error', code: 'INTERNAL' });
  }
}

/**
 * Reads a JSON request body. An empty body reads as undefined; a body that is not sent as
 * application/json, is too large or does not parse is refused.
 * @param {import('node:http').IncomingMessage} req
 */
export async function readJson(req) {
  const chunks = [];
  let size = 0;
  for await (const chunk of req) {
    size += chunk.length;
    if (size > MAX_BODY_BYTES) throw new HttpError(413, 'Payload Too Large', 'PAYLOAD_TOO_LARGE');
    chunks.push(chunk);
  }
  if (size === 0) return undefined;
  const type = String(req.headers['content-type'] ?? '').split(';')[0].trim().toLowerCase();
  if (type !== 'application/json') {
    throw new HttpError(415, 'Content-Type must be application/json', 'UNSUPPORTED_MEDIA_TYPE');
  }
  try {
    return JSON.parse(Buffer.concat(chunks).toString('utf8'));
  } catch {
    throw new HttpError(400, 'Malformed JSON body', 'BAD_JSON');
  }
}

/** The request's path split into decoded segments ("/a/b%2Fc" → ["a", "b/c"]). */
export function pathSegments(pathname) {
  const trimmed = pathname.length > 1 && pathname.endsWith('/') ? pathname.slice(0, -1) : pathname;
  return trimmed
    .split('/')
    .slice(1)
    .map((s) => {
      try {
        return decodeURIComponent(s);
      } catch {
        throw new HttpError(400, 'Malformed path', 'BAD_PATH');
      }
    });
}
