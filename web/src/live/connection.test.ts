// @vitest-environment node
// The live connection against the local test service's real Socket.IO endpoint.

import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { ApiError } from '../shell/api-error'
import type {
  IncomingText,
  LiveCallbacks,
  LiveConnection,
  LiveState,
  PhoneStatusEvent,
  SendResult,
  SendSmsPayload,
  TokenGetter,
} from '../shell/live-types'
import { lastingSessionMs, openLiveConnection, retryRoundDelayMs, sendTimeoutMs } from './connection'
import { encryptForPhone } from './e2e'
import { SendError } from './send-error'
import { signInDemo, startTestService, type TestService } from './test-service'

let service: TestService
let token: string
const opened: LiveConnection[] = []

beforeAll(async () => {
  service = await startTestService({ deliveryDelayMs: 20 })
  token = await signInDemo(service)
})

afterEach(() => {
  vi.useRealTimers()
  while (opened.length) opened.pop()!.close()
  service.state.reset()
})

afterAll(async () => {
  await service.close()
})

interface Log {
  states: LiveState[]
  phoneStatus: PhoneStatusEvent[]
  phonesChanged: number
  messagesChanged: number
  incoming: IncomingText[]
  signedOut: number
  /** The `force` of every token request. */
  tokens: boolean[]
}

function connect(
  getToken: TokenGetter = async () => token,
  overrides: Partial<LiveCallbacks> = {},
  address = service.socketUrl,
) {
  const log: Log = {
    states: [],
    phoneStatus: [],
    phonesChanged: 0,
    messagesChanged: 0,
    incoming: [],
    signedOut: 0,
    tokens: [],
  }
  const callbacks: LiveCallbacks = {
    onState: (state) => log.states.push(state),
    onPhoneStatus: (status) => log.phoneStatus.push(status),
    onPhonesChanged: () => log.phonesChanged++,
    onMessagesChanged: () => log.messagesChanged++,
    onIncoming: (text) => log.incoming.push(text),
    onSignedOut: () => log.signedOut++,
    ...overrides,
  }
  const connection = openLiveConnection(
    address,
    (force) => {
      log.tokens.push(force)
      return getToken(force)
    },
    callbacks,
  )
  opened.push(connection)
  return { connection, log }
}

async function connectOnline(overrides: Partial<LiveCallbacks> = {}) {
  const live = connect(undefined, overrides)
  await eventually(() => expect(live.log.states.at(-1)).toBe('online'))
  return live
}

/** Waits for a check to pass; generous, for a busy machine. */
function eventually<T>(check: () => T) {
  return vi.waitFor(check, { timeout: 5000 })
}

// vi.waitFor moves fake timers on while it polls; the tests that fake the page's timers poll
// with the real clock instead.
const realSetTimeout = setTimeout

async function until(check: () => boolean, what: string, ms = 5000) {
  const end = Date.now() + ms
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`)
    await new Promise((resolve) => realSetTimeout(resolve, 10))
  }
}

/** Emits a marker after the events under test and waits for it: events keep their order. */
async function afterEvents(log: Log) {
  const marker = '+1000'
  service.state.emitToUser('new_message', { type: 'incoming', message: { sender: marker } })
  await until(() => log.incoming.at(-1)?.from === marker, 'the marker event')
  log.incoming.pop()
  log.messagesChanged--
}

/** Follows a promise so that a test can see whether it has settled yet. */
function watch<T>(promise: Promise<T>) {
  const seen = { settled: false }
  promise.then(
    () => (seen.settled = true),
    () => (seen.settled = true),
  )
  return seen
}

function payload(fields: Partial<SendSmsPayload> = {}): SendSmsPayload {
  return { deviceId: service.state.phoneIds.pixel, phoneNumber: '+40722555019', message: 'Hi', ...fields }
}

async function sendError(sending: Promise<SendResult>): Promise<SendError> {
  const failure = await sending.then(
    () => null,
    (error: unknown) => error,
  )
  expect(failure).toBeInstanceOf(SendError)
  return failure as SendError
}

describe('authentication', () => {
  it('authenticates with a token and reloads phones and texts', async () => {
    const { log } = await connectOnline()
    expect(log.tokens).toEqual([false])
    expect(log.states).toEqual(['connecting', 'connecting', 'online'])
    expect(log.phonesChanged).toBe(1)
    expect(log.messagesChanged).toBe(1)
    expect(service.state.liveClients()).toEqual({ connected: 1, authenticated: 1 })
  })

  it('answers the first refusal with one forced token, and after the second connects anew', async () => {
    let good = false
    const { connection, log } = connect(async () => (good ? token : 'not-a-token'))
    await eventually(() => expect(log.states.at(-1)).toBe('offline'))
    expect(log.tokens.slice(0, 2)).toEqual([false, true])
    expect((await sendError(connection.send(payload()))).message).toBe('not-connected')
    expect(service.state.counters.sendSms).toBe(0)

    // The refused connection is closed and made again after the client's first delay (500 to
    // 1500 ms); the new connection has its own forced retry.
    await eventually(() => expect(log.tokens).toEqual([false, true, false, true]))
    await eventually(() => expect(service.state.counters.authErrors).toBe(4))
    await eventually(() => expect(log.states.at(-1)).toBe('offline'))
    expect(service.state.liveClients().authenticated).toBe(0)

    // Once a token is accepted again (the next round waits 1 to 3 s), the page is online.
    good = true
    await vi.waitFor(() => expect(log.states.at(-1)).toBe('online'), { timeout: 8000 })
    expect(log.tokens.slice(4)).toEqual([false])
    expect(service.state.liveClients()).toEqual({ connected: 1, authenticated: 1 })
    await expect(connection.send(payload())).resolves.toEqual({ outcome: 'sent' })
  }, 15000)

  it('connects no more once closed while it waits after a refused round', async () => {
    const { connection, log } = connect(async () => 'not-a-token')
    await eventually(() => expect(service.state.counters.authErrors).toBe(2))
    await eventually(() => expect(service.state.liveClients().connected).toBe(0))
    connection.close()
    // Longer than the longest first delay (1500 ms): no new connection comes.
    await new Promise((resolve) => setTimeout(resolve, 2000))
    expect(service.state.counters.dashboardAuth).toBe(2)
    expect(service.state.liveClients().connected).toBe(0)
    expect(log.tokens).toEqual([false, true])
  })

  it('waits longer before each further refused round, up to the longest delay', () => {
    const delays = [1, 2, 3, 5, 6, 40].map((round) => [round, retryRoundDelayMs(round)])
    expect(delays).toEqual([
      [1, 1000],
      [2, 2000],
      [3, 4000],
      [5, 16000],
      [6, 30000],
      [40, 30000],
    ])
  })

  it('never sends a token asked for an earlier connection on a later one', async () => {
    const late: Array<(token: string) => void> = []
    const { connection, log } = connect((force) =>
      // The first connection's token comes only after that connection is gone.
      log.tokens.length === 1 && !force
        ? new Promise<string>((resolve) => late.push(resolve))
        : Promise.resolve(token),
    )
    await eventually(() => expect(late).toHaveLength(1))
    service.state.dropConnections()
    await eventually(() => expect(log.states.at(-1)).toBe('online'))
    expect(service.state.counters.dashboardAuth).toBe(1)

    // The token asked for the dropped connection arrives, expired by now: it is not sent.
    late[0]?.(service.state.issueAccessToken({ ttlSec: -5 })!)
    // The token's answer reaches the connection in pending promise work, done before the next task.
    await new Promise((resolve) => setTimeout(resolve, 0))
    // The server handles a client's events in order: the send's answer comes after any
    // dashboard_auth sent before it.
    await expect(connection.send(payload())).resolves.toEqual({ outcome: 'sent' })
    expect(service.state.counters.dashboardAuth).toBe(1)
    expect(service.state.counters.authErrors).toBe(0)
    expect(log.states.at(-1)).toBe('online')
  })

  it('is accepted with the renewed token after a refusal', async () => {
    const expired = service.state.issueAccessToken({ ttlSec: -5 })!
    const { log } = connect(async (force) => (force ? token : expired))
    await eventually(() => expect(log.states.at(-1)).toBe('online'))
    expect(log.tokens).toEqual([false, true])
  })

  it.each([
    ['a network failure', new ApiError('network', 0, 'NETWORK')],
    ['a server error during renewal', new ApiError('Internal Server Error', 500, 'INTERNAL')],
  ])('connects again after a token request that failed with %s, and comes online', async (_name, failure) => {
    let failures = 1
    const { connection, log } = connect(async () => {
      if (failures-- > 0) throw failure
      return token
    })
    // The transport is closed and made again after the client's first delay (500 to 1500 ms).
    await vi.waitFor(() => expect(log.states.at(-1)).toBe('online'), { timeout: 8000 })
    expect(log.tokens).toEqual([false, false])
    expect(log.states).toEqual(['connecting', 'connecting', 'offline', 'offline', 'connecting', 'online'])
    expect(log.signedOut).toBe(0)
    expect(service.state.liveClients()).toEqual({ connected: 1, authenticated: 1 })
    await expect(connection.send(payload())).resolves.toEqual({ outcome: 'sent' })
  }, 15000)

  it('reports a lost sign-in, and goes offline when no token can be had', async () => {
    const lost = connect(async () => {
      throw new ApiError('signed-out', 401, 'SIGNED_OUT')
    })
    await eventually(() => expect(lost.log.signedOut).toBe(1))
    expect(lost.log.states).not.toContain('offline')

    const unreachable = connect(async () => {
      throw new ApiError('network', 0, 'NETWORK')
    })
    await eventually(() => expect(unreachable.log.states.at(-1)).toBe('offline'))
    expect(unreachable.log.signedOut).toBe(0)
    expect(service.state.counters.dashboardAuth).toBe(0)
  })
})

describe('received events', () => {
  it('passes phone status, phone changes and new texts on', async () => {
    const { log } = await connectOnline()
    const { pixel, galaxy } = service.state.phoneIds
    log.phonesChanged = log.messagesChanged = 0

    service.state.setPhoneOnline(galaxy, true)
    service.state.setDashboardAccess(galaxy, false)
    service.state.emitToUser('device_added', { deviceId: 'phone-new' })
    service.state.simulateIncoming(pixel, '+40722555019', 'Hello from the phone')
    service.state.emitToUser('new_message', {
      direction: 'incoming',
      message: { phoneNumber: '+15550100200', message: 'Sealed', isE2EEncrypted: true },
    })
    service.state.emitToUser('new_message', {
      type: 'received',
      direction: 'outgoing',
      message: { sender: '+15550100201', phoneNumber: '+15550100299', message: 'Type wins' },
    })
    service.state.emitToUser('new_message', {
      type: 'outgoing',
      direction: 'incoming',
      message: { phoneNumber: '+15550100202', message: 'Mine' },
    })
    service.state.emitToUser('message_status', { messageId: 'm1', status: 'sent' })
    service.state.emitToUser('message_status', { messageId: 'm1', status: 'delivered' })
    await afterEvents(log)

    expect(log.phoneStatus).toEqual([
      { clientId: 'client-galaxy-a54', isOnline: true, lastSeenAt: expect.any(String) },
    ])
    expect(log.incoming).toEqual([
      { from: '+40722555019', text: 'Hello from the phone', encrypted: false },
      { from: '+15550100200', text: 'Sealed', encrypted: true },
      { from: '+15550100201', text: 'Type wins', encrypted: false },
    ])
    // access changed, device added, and the "sent" status
    expect(log.phonesChanged).toBe(3)
    // four new_message and two message_status events
    expect(log.messagesChanged).toBe(6)
  })

  it('reads malformed payloads without throwing, and a failing handler stops nothing', async () => {
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {})
    let throwOnce = true
    const { connection, log } = await connectOnline({
      onIncoming(text) {
        if (throwOnce) {
          throwOnce = false
          throw new Error('handler bug')
        }
        log.incoming.push(text)
      },
    })
    log.phonesChanged = log.messagesChanged = 0

    service.state.simulateIncoming(service.state.phoneIds.pixel, '+40722555019', 'lost to the bug')
    for (const bad of [
      null,
      42,
      'text',
      [],
      { type: 7 },
      { direction: 'incoming' },
      { direction: 'incoming', message: null },
      { type: 'received', message: { sender: 5, phoneNumber: ['x'], message: {}, isE2EEncrypted: 'yes' } },
    ]) {
      service.state.emitToUser('new_message', bad)
    }
    for (const bad of [
      null,
      'online',
      { clientId: 7, isOnline: true },
      { clientId: 'client-pixel-8', isOnline: 'yes' },
    ]) {
      service.state.emitToUser('device_status', bad)
    }
    service.state.emitToUser('device_status', { clientId: 'client-pixel-8', isOnline: false, lastSeenAt: 5 })
    for (const bad of [null, 'sent', { status: 5 }]) service.state.emitToUser('message_status', bad)
    for (const event of ['sms_queued', 'error', 'exception', 'device_added']) {
      service.state.emitToUser(event, null)
    }
    await afterEvents(log)

    expect(consoleError).toHaveBeenCalledOnce()
    const empty = { from: '', text: '', encrypted: false }
    expect(log.incoming).toEqual([empty, empty, empty])
    expect(log.phoneStatus).toEqual([{ clientId: 'client-pixel-8', isOnline: false, lastSeenAt: null }])
    // four unreadable statuses and device_added
    expect(log.phonesChanged).toBe(5)
    // one real and eight malformed new_message events, three message_status events
    expect(log.messagesChanged).toBe(12)

    // Still connected and authenticated: a send goes out.
    expect(log.states.at(-1)).toBe('online')
    await expect(connection.send(payload())).resolves.toEqual({ outcome: 'sent' })
  })
})

describe('sending', () => {
  it('sends through an online phone and queues for an offline one', async () => {
    const { connection } = await connectOnline()
    const { pixel, galaxy } = service.state.phoneIds
    await expect(connection.send(payload({ subscriptionId: 2 }))).resolves.toEqual({ outcome: 'sent' })
    expect(service.state.sent.at(-1)).toMatchObject({ deviceId: pixel, text: 'Hi', subscriptionId: 2 })
    await expect(connection.send(payload({ deviceId: galaxy }))).resolves.toEqual({ outcome: 'queued' })
  })

  it('reports a phone without dashboard access as unlinked, and a refusal with its text', async () => {
    const { connection } = await connectOnline()
    const unlinked = await sendError(connection.send(payload({ deviceId: service.state.phoneIds.work })))
    expect(unlinked).toMatchObject({ name: 'SendError', message: 'unlinked', unlinked: true })

    service.state.setSendBehaviour('refuse', 'The phone is out of credit.')
    const refused = await sendError(connection.send(payload()))
    expect(refused).toMatchObject({ message: 'The phone is out of credit.', unlinked: false })
  })

  it('sends an end-to-end sealed text that the phone opens', async () => {
    const { connection } = await connectOnline()
    const { pixel } = service.state.phoneIds
    const answer = await fetch(`${service.apiBase}/devices/${pixel}`, {
      headers: { Authorization: `Bearer ${token}` },
    })
    const { publicKey } = (await answer.json()) as { publicKey: string }
    const text = 'Gate B, code 4711 — see you ✓'
    const sealed = await encryptForPhone(publicKey, '+40722555019', text)
    await expect(
      connection.send(payload({ message: '[E2E encrypted]', isE2EEncrypted: true, encryptedPayload: sealed })),
    ).resolves.toEqual({ outcome: 'sent' })
    expect(service.state.lastDecrypted).toMatchObject({ deviceId: pixel, to: '+40722555019', message: text })
  })

  it('settles every waiting send with one sms_queued', async () => {
    const { connection } = await connectOnline()
    service.state.setSendBehaviour('no-answer')
    const first = connection.send(payload())
    const second = connection.send(payload({ phoneNumber: '+15550100200' }))
    await eventually(() => expect(service.state.counters.sendSms).toBe(2))
    service.state.emitToUser('sms_queued', { success: true, status: 'pending' })
    await expect(first).resolves.toEqual({ outcome: 'queued' })
    await expect(second).resolves.toEqual({ outcome: 'queued' })
  })

  it('reads answers and error events', async () => {
    const { connection } = await connectOnline()
    service.state.setSendBehaviour('no-answer')
    const cases: Array<[string, unknown, SendResult | { error: string; unlinked: boolean }]> = [
      ['sms_queued', { success: true, status: 'pending' }, { outcome: 'queued' }],
      ['sms_queued', { success: true }, { outcome: 'sent' }],
      ['sms_queued', null, { outcome: 'sent' }],
      ['sms_queued', { success: false }, { error: 'failed', unlinked: false }],
      ['sms_queued', { success: false, message: '' }, { error: 'failed', unlinked: false }],
      ['sms_queued', { success: false, message: { code: 'QUOTA' } }, { error: 'failed', unlinked: false }],
      ['sms_queued', { success: false, message: 'SIM not ready' }, { error: 'SIM not ready', unlinked: false }],
      [
        'sms_queued',
        { success: false, message: { code: 'DASHBOARD_UNLINKED' } },
        { error: 'unlinked', unlinked: true },
      ],
      ['sms_queued', { success: true, code: 'DASHBOARD_UNLINKED' }, { error: 'unlinked', unlinked: true }],
      ['error', { message: 'Device not found', code: 'DEVICE_NOT_FOUND' }, { error: 'Device not found', unlinked: false }],
      ['error', { message: 42 }, { error: 'failed', unlinked: false }],
      ['error', null, { error: 'failed', unlinked: false }],
      ['error', { code: 'DASHBOARD_UNLINKED' }, { error: 'unlinked', unlinked: true }],
      ['exception', { message: { code: 'DASHBOARD_UNLINKED' } }, { error: 'unlinked', unlinked: true }],
    ]
    for (const [event, answer, expected] of cases) {
      const sending = connection.send(payload())
      service.state.emitToUser(event, answer)
      const result = await sending.then(
        (value) => value,
        (error: SendError) => ({ error: error.message, unlinked: error.unlinked, name: error.name }),
      )
      const want = 'error' in expected ? { ...expected, name: 'SendError' } : expected
      expect([event, answer, result]).toEqual([event, answer, want])
    }
  })

  it('keeps waiting through an exception without DASHBOARD_UNLINKED, then gives no-answer', async () => {
    const { connection, log } = await connectOnline()
    service.state.setSendBehaviour('no-answer')
    // Only the page's timers are faked: the socket made its own before this point.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const sending = connection.send(payload())
    const seen = watch(sending)
    service.state.emitToUser('exception', { code: 'RATE_LIMITED', message: 'Slow down' })
    service.state.emitToUser('exception', { message: { code: 'OTHER' } })
    await afterEvents(log)
    await until(() => service.state.counters.sendSms === 1, 'the send to arrive')

    vi.advanceTimersByTime(sendTimeoutMs - 1)
    await Promise.resolve()
    expect(seen.settled).toBe(false)
    vi.advanceTimersByTime(1)
    await expect(sending).resolves.toEqual({ outcome: 'no-answer' })
  })

  it('refuses at once when not connected, and a send waiting at close ends with no-answer', async () => {
    const { connection, log } = await connectOnline()
    service.state.setSendBehaviour('no-answer')
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const waiting = connection.send(payload())
    connection.close()
    expect((await sendError(connection.send(payload()))).message).toBe('not-connected')

    // Closed: events reach no callback any more.
    const states = log.states.length
    service.state.emitToUser('sms_queued', { success: true })
    service.state.simulateIncoming(service.state.phoneIds.pixel, '+40722555019', 'after close')
    await until(() => service.state.liveClients().connected === 0, 'the disconnect')
    vi.advanceTimersByTime(sendTimeoutMs)
    await expect(waiting).resolves.toEqual({ outcome: 'no-answer' })
    expect(log.incoming).toEqual([])
    expect(log.states.length).toBe(states)
  })
})

describe('losing the connection', () => {
  it('reconnects after a lost transport and authenticates again without force', async () => {
    const { log } = await connectOnline()
    service.state.dropConnections()
    await eventually(() => expect(log.states.slice(3)).toEqual(['offline', 'connecting', 'online']))
    expect(log.tokens).toEqual([false, false])
  })

  it('connects again after the server ends the connection, and authenticates afresh', async () => {
    const { connection, log } = await connectOnline()
    service.state.disconnectAll()
    // The page waits the client's first delay (500 to 1500 ms) before it connects again.
    await eventually(() => expect(log.states.slice(3)).toEqual(['offline', 'connecting', 'online']))
    expect(log.tokens).toEqual([false, false])
    expect(service.state.liveClients()).toEqual({ connected: 1, authenticated: 1 })
    await expect(connection.send(payload())).resolves.toEqual({ outcome: 'sent' })
  }, 15000)

  it('comes back after the service restarts', async () => {
    let restarted = await startTestService()
    const port = Number(new URL(restarted.socketUrl).port)
    try {
      // Each instance signs its own tokens: the page asks the one that runs.
      const { log } = connect(() => signInDemo(restarted), {}, restarted.socketUrl)
      await eventually(() => expect(log.states.at(-1)).toBe('online'))

      await restarted.close()
      restarted = await startTestService({ port })
      await vi.waitFor(() => expect(restarted.state.liveClients()).toEqual({ connected: 1, authenticated: 1 }), {
        timeout: 8000,
      })
      await eventually(() => expect(log.states.at(-1)).toBe('online'))
      expect(log.tokens).toEqual([false, false])
    } finally {
      while (opened.length) opened.pop()!.close()
      await restarted.close()
    }
  }, 15000)

  /**
   * A connection whose states are stamped with the real clock; `waits` gives, for each time it
   * went offline, how long until the next connection was made (the page's wait and the connecting).
   * The waits are made the shortest the randomising allows: half of each round's delay.
   */
  function connectTimed() {
    vi.spyOn(Math, 'random').mockReturnValue(0)
    const seen: Array<{ state: LiveState; at: number }> = []
    const live = connect(undefined, { onState: (state) => seen.push({ state, at: performance.now() }) })
    const states = () => seen.map((entry) => entry.state)
    const waits = () =>
      seen.flatMap((entry, i) => {
        const next = seen.slice(i + 1).find((later) => later.state !== 'offline')
        return entry.state === 'offline' && seen[i + 1]?.state !== 'offline' && next ? [next.at - entry.at] : []
      })
    return { ...live, states, waits }
  }

  it('connects again after the server refuses the connection, as after it ends one', async () => {
    service.state.refuseLiveConnections(2)
    const { connection, log, states } = connectTimed()
    // Waits of 500 and 1000 ms, then the connection is taken.
    await vi.waitFor(() => expect(states().at(-1)).toBe('online'), { timeout: 10000 })
    expect(service.state.counters.liveRefused).toBe(2)
    expect(states()).toEqual(['connecting', 'offline', 'offline', 'connecting', 'online'])
    expect(log.tokens).toEqual([false])
    await expect(connection.send(payload())).resolves.toEqual({ outcome: 'sent' })
  }, 15000)

  it('waits longer each time the server ends a connection soon after it began', async () => {
    // The page's "how long did it last" reads a clock that only the test moves on.
    vi.useFakeTimers({ toFake: ['Date'] })
    service.state.setEndLiveSessions(true)
    const { states, waits } = connectTimed()
    await vi.waitFor(() => expect(waits()).toHaveLength(3), { timeout: 10000 })
    // Rounds 1, 2 and 3: at least 500, 1000 and 2000 ms. Started afresh at each acceptance, every
    // wait would be the first round's 500 ms.
    const [, second = 0, third = 0] = waits()
    expect(second).toBeGreaterThanOrEqual(retryRoundDelayMs(2) / 2 - 50)
    expect(third).toBeGreaterThanOrEqual(retryRoundDelayMs(3) / 2 - 50)

    // A session that lasts starts the waits afresh: the next one is the first round's again,
    // far below the next round's (at least 4000 ms).
    service.state.setEndLiveSessions(false)
    await vi.waitFor(
      () => {
        expect(service.state.liveClients()).toEqual({ connected: 1, authenticated: 1 })
        expect(states().at(-1)).toBe('online')
      },
      { timeout: 15000 },
    )
    vi.setSystemTime(Date.now() + lastingSessionMs)
    const before = waits().length
    service.state.disconnectAll()
    await vi.waitFor(() => expect(waits()).toHaveLength(before + 1), { timeout: 10000 })
    expect(waits()[before]).toBeLessThan(retryRoundDelayMs(before + 1) / 2 - 500)
  }, 30000)

  it('connects no more once closed while it waits after the server ended the connection', async () => {
    const { connection, log } = await connectOnline()
    // The wait is the page's own timer: made fake, it can be seen and run out.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    service.state.disconnectAll()
    await until(() => log.states.at(-1) === 'offline', 'the disconnect')
    const waiting = vi.getTimerCount()
    connection.close()
    expect(vi.getTimerCount()).toBe(waiting - 1)
    vi.advanceTimersByTime(retryRoundDelayMs(1) * 2)
    expect(log.tokens).toEqual([false])
    expect(log.states.at(-1)).toBe('offline')
  })
})
