// Control routes under /_test/, for end-to-end tests that drive the service from outside its
// process (the real program against a service started with --test-hooks). They exist only when
// the instance was started with `testHooks`.

import { HttpError, pathSegments, readJson, sendJson } from './http.js';
import { DEMO_PHONES } from './store.js';

/** @param {ReturnType<typeof import('./service.js').buildState>} state */
export function createControl(state) {
  const object = (body) => (body && typeof body === 'object' && !Array.isArray(body) ? body : {});
  const text = (value, name) => {
    if (typeof value !== 'string') throw new HttpError(400, [`${name} must be a string`], 'VALIDATION_FAILED');
    return value;
  };
  const guard = (fn) => {
    try {
      return fn();
    } catch (err) {
      if (err instanceof HttpError) throw err;
      if (err instanceof TypeError) throw new HttpError(400, [err.message], 'VALIDATION_FAILED');
      throw new HttpError(404, err.message, 'NOT_FOUND');
    }
  };

  return async function handleControl(req, res, url) {
    const [, action, id] = pathSegments(url.pathname);
    const route = `${req.method} ${action ?? ''}`;
    const body = req.method === 'POST' ? object(await readJson(req)) : {};
    switch (route) {
      case 'GET state':
        return sendJson(res, 200, state.snapshot());
      case 'POST incoming': {
        const message = guard(() =>
          state.simulateIncoming(body.phoneId ?? DEMO_PHONES.pixel, text(body.from, 'from'), text(body.text, 'text'), {
            subscriptionId: Number.isInteger(body.subscriptionId) ? body.subscriptionId : undefined,
            encrypted: body.encrypted === true,
          }),
        );
        return sendJson(res, 201, message);
      }
      case 'POST phones': {
        if (!id) break;
        let phone = null;
        if (typeof body.isOnline === 'boolean') phone = guard(() => state.setPhoneOnline(id, body.isOnline));
        if (typeof body.dashboardAccess === 'boolean') phone = guard(() => state.setDashboardAccess(id, body.dashboardAccess));
        if (!phone) throw new HttpError(400, ['give isOnline or dashboardAccess as a boolean'], 'VALIDATION_FAILED');
        return sendJson(res, 200, { id: phone.id, isOnline: phone.isOnline, dashboardAccess: phone.dashboardAccess });
      }
      case 'POST seed':
        guard(() => state.reseed(text(body.account, 'account'), body.seed));
        return sendJson(res, 204);
      case 'POST send-behaviour':
        guard(() => state.setSendBehaviour(text(body.mode, 'mode'), body.message));
        return sendJson(res, 204);
      case 'POST emit':
        state.emitToUser(text(body.event, 'event'), body.payload);
        return sendJson(res, 204);
      case 'POST invalidate-access-tokens':
        state.invalidateAccessTokens();
        return sendJson(res, 204);
      case 'POST revoke-sessions':
        state.revokeSessions();
        return sendJson(res, 204);
      case 'POST disconnect-all':
        state.disconnectAll();
        return sendJson(res, 204);
      case 'POST drop-connections':
        state.dropConnections();
        return sendJson(res, 204);
      case 'POST reset':
        state.reset();
        return sendJson(res, 204);
      default:
        break;
    }
    throw new HttpError(404, `Cannot ${req.method} ${url.pathname}`, 'NOT_FOUND');
  };
}
