// The live connection to the service's dashboard server: phone status and new texts come in,
// texts go out. It lives in the backend chunk with its Socket.IO client, so it never loads
// outside the shell.

import { io } from 'socket.io-client'
import { toApiError } from '../shell/api-error'
import type {
  LiveCallbacks,
  LiveConnection,
  OpenLiveConnection,
  PhoneStatusEvent,
  SendResult,
  SendSmsPayload,
  TokenGetter,
} from '../shell/live-types'
import { isUnlinked, SendError } from './send-error'

/** How long a send waits for an answer before it counts as `no-answer`. */
export const sendTimeoutMs = 15000

/** The first wait before a new connection; it doubles up to `reconnectionDelayMaxMs`. */
export const reconnectionDelayMs = 1000
export const reconnectionDelayMaxMs = 30000

/**
 * How long an authenticated connection has to last before the waits start afresh: a server that
 * accepts every connection and ends it soon after is met with longer and longer waits, as one
 * that refuses it.
 */
export const lastingSessionMs = 30000

/**
 * How long the page waits before it connects again after the `round`-th connection in a row that
 * ended without a lasting session: the server refused the connection or a renewed token, no token
 * could be had, or the server ended the connection. Doubling from the client's first delay up to its longest,
 * so that a server that refuses every token, or a shell that cannot renew one, is not asked
 * again every second. The client randomises each wait as it does its own.
 */
export function retryRoundDelayMs(round: number): number {
  return Math.min(reconnectionDelayMs * 2 ** Math.max(0, round - 1), reconnectionDelayMaxMs)
}

/**
 * `delay` moved at random by up to `factor` of itself either way and kept to the longest delay,
 * as the client's back-off does with its waits.
 */
function randomised(delay: number, factor: number): number {
  return Math.min(Math.round(delay * (1 + factor * (2 * Math.random() - 1))), reconnectionDelayMaxMs)
}

type Payload = Record<string, unknown>

function asObject(value: unknown): Payload | null {
  return typeof value === 'object' && value !== null ? (value as Payload) : null
}

function nonEmptyText(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/** Reads the acknowledgement of a send or an `sms_queued` payload. */
export function readAnswer(answer: unknown): SendResult {
  if (isUnlinked(answer)) throw new SendError('unlinked', true)
  const fields = asObject(answer)
  if (fields?.success === false) throw new SendError(nonEmptyText(fields.message) ?? 'failed')
  return { outcome: fields?.status === 'pending' ? 'queued' : 'sent' }
}

/** The fields of a `device_status` payload, or null when they are missing or of the wrong type. */
export function readPhoneStatus(payload: unknown): PhoneStatusEvent | null {
  const fields = asObject(payload)
  if (typeof fields?.clientId !== 'string' || typeof fields.isOnline !== 'boolean') return null
  const lastSeenAt = typeof fields.lastSeenAt === 'string' ? fields.lastSeenAt : null
  return { clientId: fields.clientId, isOnline: fields.isOnline, lastSeenAt }
}

/** The failure that an `error` event gives every waiting send. */
function errorEventFailure(payload: unknown): SendError {
  if (isUnlinked(payload)) return new SendError('unlinked', true)
  return new SendError(nonEmptyText(asObject(payload)?.message) ?? 'failed')
}

/**
 * A callback that throws must not reach Socket.IO's packet handling (it would drop the rest of
 * the frame): the failure is reported on the console and the connection goes on.
 */
function guarded<A extends unknown[]>(handler: (...args: A) => void): (...args: A) => void {
  return (...args) => {
    try {
      handler(...args)
    } catch (error) {
      console.error('live connection: an event handler failed', error)
    }
  }
}

export const openLiveConnection: OpenLiveConnection = (
  address: string,
  getToken: TokenGetter,
  callbacks: LiveCallbacks,
): LiveConnection => {
  const socket = io(address, {
    path: '/socket.io',
    transports: ['websocket', 'polling'],
    reconnectionDelay: reconnectionDelayMs,
    reconnectionDelayMax: reconnectionDelayMaxMs,
  })
  let closed = false
  let authenticated = false
  // Counts the connections made; a token asked for one of them is sent on that one only.
  let connectionNumber = 0
  // auth_error events on this connection since its last `authenticated`. Each connection gets
  // its own forced token retry.
  let refusals = 0
  // Connections in a row that ended without a lasting session (see `retryRoundDelayMs`).
  let retryRounds = 0
  // When the connection now open was authenticated, on this computer's clock; null when none is.
  let authenticatedAt: number | null = null
  // The wait before connecting again after the server ended the connection.
  let retryTimer: ReturnType<typeof setTimeout> | undefined

  const report = guarded((what: () => void) => {
    if (!closed) what()
  })

  async function authenticate(force: boolean) {
    const forConnection = connectionNumber
    let token: string
    try {
      token = await getToken(force)
    } catch (failure) {
      if (closed) return
      // A lost sign-in ends the attempts: the session signs out and closes this connection.
      if (toApiError(failure).signedOut) {
        report(() => callbacks.onSignedOut())
        return
      }
      // A failure for a connection that is gone already is that connection's business: the
      // client is connecting again by itself.
      if (!socket.connected || forConnection !== connectionNumber) return
      report(() => callbacks.onState('offline'))
      connectAgainLater()
      return
    }
    // A token that arrives after the transport was lost is not sent, not even on the connection
    // made since: that one authenticates with a token of its own.
    if (closed || !socket.connected || forConnection !== connectionNumber) return
    socket.emit('dashboard_auth', { token })
  }

  /**
   * Ends a round that cannot become a session (a refused connection or renewed token, no token to
   * be had) or that the server ended, and connects again after a wait. Staying connected unauthenticated,
   * or disconnected, would leave the page offline for good. The client starts its back-off anew
   * at every closed transport, so the first delay grows with each round in a row; that delay
   * also stays the client's first one should the next attempts fail.
   */
  function connectAgainLater() {
    retryRounds += 1
    const delay = retryRoundDelayMs(retryRounds)
    socket.io.reconnectionDelay(delay)
    if (socket.active) {
      // Closing the transport makes the client connect again after its back-off; the new
      // connection authenticates afresh.
      socket.io.engine.close()
      return
    }
    // The server ended or refused the connection: the client does not come back by itself.
    clearTimeout(retryTimer)
    retryTimer = setTimeout(() => {
      retryTimer = undefined
      if (!closed) socket.connect()
    }, randomised(delay, socket.io.randomizationFactor()))
  }

  socket.on('connect', () => {
    connectionNumber += 1
    authenticated = false
    refusals = 0
    report(() => callbacks.onState('connecting'))
    void authenticate(false)
  })
  socket.on('disconnect', () => {
    authenticated = false
    // Only a session that lasted starts the waits afresh; the client's own first delay too.
    if (authenticatedAt !== null && Date.now() - authenticatedAt >= lastingSessionMs) {
      retryRounds = 0
      socket.io.reconnectionDelay(reconnectionDelayMs)
    }
    authenticatedAt = null
    report(() => callbacks.onState('offline'))
    // After a lost transport the client reconnects by itself; after a disconnect from the
    // server's side (a restart, a deploy) it does not, and the page does it.
    if (!closed && !socket.active) connectAgainLater()
  })
  socket.on('connect_error', () => {
    report(() => callbacks.onState('offline'))
    // A transport that could not be made is tried again by the client; a connection that the
    // server refused (its middleware, during a deploy or an overload) is not, and the page does it.
    if (!closed && !socket.active) connectAgainLater()
  })

  socket.on('authenticated', () => {
    authenticated = true
    refusals = 0
    authenticatedAt ??= Date.now()
    report(() => callbacks.onState('online'))
    report(() => callbacks.onPhonesChanged())
    report(() => callbacks.onMessagesChanged())
  })
  socket.on('auth_error', () => {
    authenticated = false
    refusals += 1
    if (refusals === 1) {
      void authenticate(true)
      return
    }
    report(() => callbacks.onState('offline'))
    if (refusals === 2) connectAgainLater()
  })

  socket.on('device_status', (payload: unknown) => {
    const status = readPhoneStatus(payload)
    // A status the page cannot read patches nothing; the phones are loaded again instead.
    if (status) report(() => callbacks.onPhoneStatus(status))
    else report(() => callbacks.onPhonesChanged())
  })
  socket.on('device_added', () => report(() => callbacks.onPhonesChanged()))
  socket.on('dashboard_access_changed', () => report(() => callbacks.onPhonesChanged()))

  socket.on('new_message', (payload: unknown) => {
    report(() => callbacks.onMessagesChanged())
    const event = asObject(payload)
    const kind = typeof event?.type === 'string' ? event.type : event?.direction
    if (kind !== 'received' && kind !== 'incoming') return
    const message = asObject(event?.message)
    report(() =>
      callbacks.onIncoming({
        from: nonEmptyText(message?.sender) ?? nonEmptyText(message?.phoneNumber) ?? '',
        text: typeof message?.message === 'string' ? message.message : '',
        encrypted: message?.isE2EEncrypted === true,
      }),
    )
  })
  socket.on('message_status', (payload: unknown) => {
    report(() => callbacks.onMessagesChanged())
    if (asObject(payload)?.status === 'sent') report(() => callbacks.onPhonesChanged())
  })

  report(() => callbacks.onState('connecting'))

  function send(payload: SendSmsPayload): Promise<SendResult> {
    if (closed || !socket.connected || !authenticated) {
      return Promise.reject(new SendError('not-connected'))
    }
    return new Promise<SendResult>((resolve, reject) => {
      let settled = false

      function settle(outcome: () => SendResult) {
        if (settled) return
        settled = true
        socket.off('sms_queued', onQueued)
        socket.off('error', onError)
        socket.off('exception', onException)
        clearTimeout(timer)
        try {
          resolve(outcome())
        } catch (failure) {
          reject(failure)
        }
      }
      const onQueued = (answer: unknown) => settle(() => readAnswer(answer))
      const onError = (event: unknown) => settle(() => {
        throw errorEventFailure(event)
      })
      const onException = (event: unknown) => {
        // Any other exception is about something else; the send keeps waiting.
        if (!isUnlinked(event)) return
        settle(() => {
          throw new SendError('unlinked', true)
        })
      }

      socket.on('sms_queued', onQueued)
      socket.on('error', onError)
      socket.on('exception', onException)
      const timer = setTimeout(() => settle(() => ({ outcome: 'no-answer' })), sendTimeoutMs)

      socket.timeout(sendTimeoutMs).emit('send_sms', payload, (failure: unknown, answer: unknown) => {
        // A failed acknowledgement (its own time limit, a closed connection) says nothing.
        if (failure) return
        if (asObject(answer)) settle(() => readAnswer(answer))
      })
    })
  }

  function close() {
    if (closed) return
    closed = true
    authenticated = false
    clearTimeout(retryTimer)
    retryTimer = undefined
    socket.off()
    socket.disconnect()
  }

  return { send, close }
}
