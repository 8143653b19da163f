// The service's live endpoint: a Socket.IO server on the same origin as the API.
//
// A dashboard client authenticates with `dashboard_auth` and then hears about its account's
// phones and texts in the room `user:<id>`; it sends texts with `send_sms`. The phones are
// simulated here: an online phone takes a text at once and reports it delivered a moment later;
// an offline phone gets it when it comes back. Encrypted texts are opened with the phone's
// private key, as the phone would.

import { Server } from 'socket.io';
import { EnvelopeError, openEnvelope } from './envelope.js';
import { publicMessage } from './store.js';

export const MAX_TEXT_LENGTH = 10_000;

const room = (userId) => `user:${userId}`;

/**
 * @param {object} ctx
 * @param {import('node:http').Server} ctx.httpServer
 * @param {ReturnType<typeof import('./store.js').createStore>} ctx.store
 * @param {ReturnType<typeof import('./tokens.js').createTokenAuthority>} ctx.tokens
 * @param {object} ctx.state
 * @param {object} ctx.options
 * @param {() => number} ctx.now
 */
export function createLive({ httpServer, store, tokens, state, options, now }) {
  const io = new Server(httpServer, {
    serveClient: false,
    cors: { origin: options.corsOrigin },
  });
  /** @type {Set<NodeJS.Timeout>} */
  const timers = new Set();
  const iso = () => new Date(now()).toISOString();

  function later(fn, ms) {
    const timer = setTimeout(() => {
      timers.delete(timer);
      fn();
    }, ms);
    timers.add(timer);
  }

  function toUser(userId, event, payload) {
    io.to(room(userId)).emit(event, payload);
  }

  function setStatus(record, status, extra = {}) {
    if (!store.findMessage(record.id)) return; // deleted meanwhile
    record.status = status;
    Object.assign(record, extra);
    toUser(record.userId, 'message_status', {
      messageId: record.id,
      deviceId: record.deviceId,
      status,
      ...(extra.errorMessage !== undefined ? { errorMessage: extra.errorMessage } : {}),
    });
  }

  /** The phone has taken the text: it is sent now and delivered (or failed) a moment later. */
  function handOver(record) {
    setStatus(record, 'sent');
    if (options.deliveryDelayMs === null) return;
    const failWith = state.sendBehaviour.mode === 'fail-delivery' ? state.sendBehaviour.message ?? 'Generic failure' : null;
    later(() => {
      if (failWith !== null) setStatus(record, 'failed', { errorMessage: failWith });
      else setStatus(record, 'delivered');
    }, options.deliveryDelayMs);
  }

  function refuse(ack, message, code) {
    ack({ success: false, message, code });
  }

  function onSend(socket, payload, ack) {
    state.counters.sendSms += 1;
    const userId = socket.data.userId;
    if (!userId) return refuse(ack, 'Not authenticated', 'UNAUTHENTICATED');
    if (!payload || typeof payload !== 'object') return refuse(ack, 'Invalid payload', 'INVALID_PAYLOAD');
    const { deviceId, phoneNumber, message, subscriptionId } = payload;
    if (typeof deviceId !== 'string' || typeof phoneNumber !== 'string' || phoneNumber.trim() === '' || typeof message !== 'string') {
      return refuse(ack, 'deviceId, phoneNumber and message are required', 'INVALID_PAYLOAD');
    }
    if (subscriptionId !== undefined && !Number.isInteger(subscriptionId)) {
      return refuse(ack, 'subscriptionId must be an integer', 'INVALID_PAYLOAD');
    }
    const phone = store.findPhone(deviceId, userId);
    if (!phone) return refuse(ack, 'Device not found', 'DEVICE_NOT_FOUND');
    if (!phone.dashboardAccess) {
      const body = { message: 'This phone has turned off access for the dashboard.', code: 'DASHBOARD_UNLINKED' };
      socket.emit('error', body);
      return ack({ success: false, ...body });
    }

    const behaviour = state.sendBehaviour;
    if (behaviour.mode === 'no-answer') return undefined;
    if (behaviour.mode === 'refuse') return refuse(ack, behaviour.message ?? 'The phone refused the text.', 'REFUSED');

    const encrypted = payload.isE2EEncrypted === true || payload.encryptedPayload !== undefined;
    let phoneText;
    if (encrypted) {
      if (!phone.keys) return refuse(ack, 'This phone has no key for encrypted texts.', 'E2E_UNAVAILABLE');
      let inner;
      try {
        inner = openEnvelope(payload.encryptedPayload, phone.keys.privateKey);
      } catch (err) {
        if (!(err instanceof EnvelopeError)) throw err;
        state.lastDecryptError = err.message;
        return refuse(ack, 'The encrypted text could not be opened.', 'E2E_INVALID');
      }
      if (inner.to !== phoneNumber) {
        state.lastDecryptError = 'recipient mismatch';
        return refuse(ack, 'The encrypted text is addressed to another number.', 'E2E_RECIPIENT_MISMATCH');
      }
      phoneText = inner.message;
      state.lastDecrypted = { deviceId, to: inner.to, message: inner.message, padLength: inner.pad.length };
    } else {
      if (phone.sealedOnly) return refuse(ack, 'This phone sends only encrypted texts.', 'SEALED_ONLY');
      phoneText = message;
    }
    if (phoneText.length > MAX_TEXT_LENGTH) return refuse(ack, 'The text is too long.', 'MESSAGE_TOO_LONG');

    const record = store.addMessage({
      deviceId: phone.id,
      phoneNumber,
      type: 'outgoing',
      message,
      isE2EEncrypted: encrypted,
      status: phone.isOnline ? 'sent' : 'pending',
      subscriptionId,
      phoneText,
    });
    state.sent.push({
      id: record.id,
      deviceId: phone.id,
      phoneNumber,
      text: phoneText,
      encrypted,
      subscriptionId: subscriptionId ?? null,
      queued: !phone.isOnline,
    });

    if (phone.isOnline) {
      ack({ success: true, messageId: record.id, status: 'sent' });
      toUser(userId, 'new_message', { direction: 'outgoing', deviceId: phone.id, message: publicMessage(record) });
      handOver(record);
    } else {
      const answer = {
        success: true,
        messageId: record.id,
        status: 'pending',
        message: 'The phone is offline; the text will go out when it is back.',
      };
      ack(answer);
      socket.emit('sms_queued', answer);
      toUser(userId, 'new_message', { direction: 'outgoing', deviceId: phone.id, message: publicMessage(record) });
    }
    return undefined;
  }

  // A server under a deploy or an overload refuses connections in its middleware: the client
  // gets a connect_error and does not come back by itself.
  io.use((socket, next) => {
    if (state.liveRefusalsLeft <= 0) return next();
    state.liveRefusalsLeft -= 1;
    state.counters.liveRefused += 1;
    const refusal = new Error('Service unavailable');
    refusal.data = { code: 'SERVICE_UNAVAILABLE' };
    return next(refusal);
  });

  io.on('connection', (socket) => {
    socket.data.userId = null;
    socket.data.sessionId = null;

    socket.on('dashboard_auth', (payload) => {
      state.counters.dashboardAuth += 1;
      const token = payload && typeof payload === 'object' ? payload.token : payload;
      const check = tokens.verifyAccess(token);
      if (socket.data.userId) socket.leave(room(socket.data.userId));
      if (!check.ok) {
        socket.data.userId = null;
        socket.data.sessionId = null;
        state.counters.authErrors += 1;
        socket.emit('auth_error', {
          message: check.reason === 'expired' ? 'Access token expired' : 'Invalid access token',
          code: check.reason === 'expired' ? 'TOKEN_EXPIRED' : 'INVALID_TOKEN',
        });
        return;
      }
      socket.data.userId = check.userId;
      socket.data.sessionId = check.sessionId;
      socket.join(room(check.userId));
      socket.emit('authenticated', { userId: check.userId });
      if (state.endLiveSessions) socket.disconnect(true);
    });

    socket.on('send_sms', (payload, ack) => {
      onSend(socket, payload, typeof ack === 'function' ? ack : () => {});
    });
  });

  return {
    io,

    /** Records and announces an incoming text, as if the phone had just received it. */
    simulateIncoming(phoneId, from, text, opts = {}) {
      const phone = store.findPhone(phoneId);
      if (!phone) throw new Error(`no phone ${phoneId}`);
      const at = iso();
      const record = store.addMessage({
        deviceId: phone.id,
        phoneNumber: from,
        type: 'incoming',
        message: opts.encrypted ? '[E2E encrypted]' : text,
        isE2EEncrypted: opts.encrypted === true,
        status: 'received',
        createdAt: at,
        receivedAt: opts.receivedAt ?? at,
        subscriptionId: opts.subscriptionId,
        phoneText: text,
      });
      const message = { ...publicMessage(record), sender: from };
      toUser(phone.userId, 'new_message', { direction: 'incoming', deviceId: phone.id, message });
      return publicMessage(record);
    },

    setPhoneOnline(phoneId, online) {
      const phone = store.findPhone(phoneId);
      if (!phone) throw new Error(`no phone ${phoneId}`);
      phone.isOnline = online;
      phone.lastSeenAt = iso();
      toUser(phone.userId, 'device_status', {
        deviceId: phone.id,
        clientId: phone.clientId,
        isOnline: online,
        lastSeenAt: phone.lastSeenAt,
      });
      if (online) {
        const waiting = store.allMessages.filter((m) => m.deviceId === phone.id && m.type === 'outgoing' && m.status === 'pending');
        for (const record of waiting) handOver(record);
      }
      return phone;
    },

    setDashboardAccess(phoneId, allowed) {
      const phone = store.findPhone(phoneId);
      if (!phone) throw new Error(`no phone ${phoneId}`);
      phone.dashboardAccess = allowed;
      toUser(phone.userId, 'dashboard_access_changed', { deviceId: phone.id, dashboardAccess: allowed });
      return phone;
    },

    emitToUser(userId, event, payload) {
      toUser(userId, event, payload);
    },

    /** The server ends every live connection; clients do not reconnect on their own. */
    disconnectAll() {
      io.disconnectSockets(true);
    },

    /** Every live connection's transport breaks; clients reconnect on their own. */
    dropConnections() {
      for (const socket of io.sockets.sockets.values()) socket.conn.close();
    },

    /** Number of connected clients, and of those that are authenticated. */
    clients() {
      const sockets = [...io.sockets.sockets.values()];
      return { connected: sockets.length, authenticated: sockets.filter((s) => s.data.userId).length };
    },

    async close() {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      io.disconnectSockets(true);
      // io.close also closes the HTTP server, which waits for idle keep-alive connections.
      const closed = new Promise((resolve) => io.close(() => resolve()));
      httpServer.closeAllConnections();
      await closed;
    },
  };
}
