import { QueryClientProvider, type QueryClient } from '@tanstack/react-query'
import { act, render, renderHook, screen, waitFor } from '@testing-library/react'
import i18next from 'i18next'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { queryKeys } from '../data/query-keys'
import { createQueryClient } from '../data/query-client'
import type { Phone } from '../data/types'
import { toast } from '../kit/toast'
import { Toaster } from '../kit/toaster'
import { SessionProvider, useSession } from '../session/session'
import { ApiError } from '../shell/api-error'
import type { BackendAdapter } from '../shell/backend-types'
import { isWindowActive, notifyDesktop } from '../shell/glue'
import type { LiveCallbacks, SendResult, SendSmsPayload } from '../shell/live-types'
import { testServerInfo } from '../test/fake-shell'
import { nth } from '../test/nth'
import { defaultPrefs, updatePrefs } from '../state/prefs'
import { messagesRefreshDelayMs, LiveProvider, useLive, type LiveValue } from './provider'
import { SendError } from './send-error'
import { useSendText, type SendRequest } from './send-text'

// The toasts are real (and shown); the spies tell their kinds apart.
vi.mock('../kit/toast', async (original) => {
  const real = await original<typeof import('../kit/toast')>()
  const toast = Object.assign(vi.fn(real.toast), real.toast, {
    warning: vi.fn(real.toast.warning),
    error: vi.fn(real.toast.error),
  })
  return { ...real, toast }
})

vi.mock('../shell/glue', async (original) => ({
  ...(await original<typeof import('../shell/glue')>()),
  notifyDesktop: vi.fn(async () => {}),
  isWindowActive: vi.fn(() => false),
}))

const notify = notifyDesktop as Mock<typeof notifyDesktop>
const windowActive = isWindowActive as Mock<typeof isWindowActive>

interface Opened {
  callbacks: LiveCallbacks
  send: Mock<(payload: SendSmsPayload) => Promise<SendResult>>
  close: Mock<() => void>
}

function fakeBackend(restore: 'signed-in' | 'signed-out' = 'signed-in') {
  const opened: Opened[] = []
  const request = vi.fn(async (_method: string, _path: string): Promise<unknown> => ({}))
  const backend: BackendAdapter = {
    kind: 'shell',
    serverInfo: async () => testServerInfo,
    login: async () => {},
    restore: async () => restore,
    request: request as BackendAdapter['request'],
    logout: vi.fn(async () => {}),
    connectLive(callbacks) {
      const connection: Opened = {
        callbacks,
        send: vi.fn(async () => ({ outcome: 'sent' as const })),
        close: vi.fn(),
      }
      opened.push(connection)
      return connection
    },
  }
  return { backend, opened, request }
}

type Backend = ReturnType<typeof fakeBackend>

let queryClient: QueryClient

function setup(fake: Backend = fakeBackend()) {
  const seen: { live: LiveValue | null; session: ReturnType<typeof useSession> | null } = {
    live: null,
    session: null,
  }
  function Probe() {
    seen.live = useLive()
    seen.session = useSession()
    return <p data-testid="live">{seen.live.state}</p>
  }
  const wrapper = ({ children }: { children?: ReactNode }) => (
    <QueryClientProvider client={queryClient}>
      <SessionProvider loadBackend={async () => fake.backend}>
        <LiveProvider>
          <Probe />
          {children}
          <Toaster />
        </LiveProvider>
      </SessionProvider>
    </QueryClientProvider>
  )
  return { ...fake, seen, wrapper }
}

async function openConnection(fake: Backend = fakeBackend()) {
  const ui = setup(fake)
  const view = render(<ui.wrapper />)
  await waitFor(() => expect(ui.opened).toHaveLength(1))
  return { ...ui, view, live: nth(ui.opened, 0) }
}

beforeEach(() => {
  queryClient = createQueryClient()
  notify.mockClear()
  windowActive.mockReturnValue(false)
})

afterEach(async () => {
  vi.useRealTimers()
  updatePrefs({ ...defaultPrefs })
  await i18next.changeLanguage('en')
})

describe('LiveProvider', () => {
  it('refuses useLive outside the provider', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(() => renderHook(() => useLive())).toThrow('useLive must be used inside LiveProvider')
  })

  it('holds a connection only while signed in', async () => {
    const { live, seen, backend, opened } = await openConnection()
    expect(screen.getByTestId('live')).toHaveTextContent('offline')
    act(() => live.callbacks.onState('online'))
    expect(screen.getByTestId('live')).toHaveTextContent('online')

    // A change of language keeps the connection.
    await act(() => i18next.changeLanguage('ro'))
    expect(live.close).not.toHaveBeenCalled()

    // The connection reports the sign-in lost: the session signs out and the connection goes.
    await act(async () => live.callbacks.onSignedOut())
    expect(backend.logout).toHaveBeenCalledOnce()
    expect(seen.session?.status).toBe('signed-out')
    expect(live.close).toHaveBeenCalledOnce()
    expect(screen.getByTestId('live')).toHaveTextContent('offline')

    // Late events of a closed connection change nothing.
    act(() => live.callbacks.onState('online'))
    expect(screen.getByTestId('live')).toHaveTextContent('offline')
    await expect(seen.live!.send({ deviceId: 'd', phoneNumber: '1', message: 'x' })).rejects.toEqual(
      new SendError('not-connected'),
    )

    // Signing in again opens a new one.
    await act(() => seen.session!.signIn('demo@corvantis.test', 'pw'))
    await waitFor(() => expect(opened).toHaveLength(2))
  })

  it('opens no connection while signed out, and closes it on unmount', async () => {
    const signedOut = setup(fakeBackend('signed-out'))
    const first = render(<signedOut.wrapper />)
    await waitFor(() => expect(signedOut.seen.session?.status).toBe('signed-out'))
    expect(signedOut.opened).toHaveLength(0)
    first.unmount()

    const { live, view } = await openConnection()
    view.unmount()
    expect(live.close).toHaveBeenCalledOnce()
  })

  it('patches a phone status into the cached phones, or reloads them', async () => {
    const { live } = await openConnection()
    const phones = [
      { id: 'p1', clientId: 'c1', isOnline: false, lastSeenAt: '2026-01-01T10:00:00.000Z' },
      { id: 'p2', clientId: 'c2', isOnline: true, lastSeenAt: null },
    ] as Phone[]
    queryClient.setQueryData(queryKeys.phones(), phones)
    const cached = () => queryClient.getQueryData<Phone[]>(queryKeys.phones())!
    const invalidated = () => queryClient.getQueryState(queryKeys.phones())!.isInvalidated

    live.callbacks.onPhoneStatus({ clientId: 'c1', isOnline: true, lastSeenAt: null })
    expect(cached()[0]).toEqual({ ...phones[0], isOnline: true })
    live.callbacks.onPhoneStatus({ clientId: 'c1', isOnline: false, lastSeenAt: '2026-01-02T08:00:00.000Z' })
    expect(cached()[0]).toEqual({ ...phones[0], lastSeenAt: '2026-01-02T08:00:00.000Z' })
    expect(cached()[1]).toBe(phones[1])
    expect(invalidated()).toBe(false)

    live.callbacks.onPhoneStatus({ clientId: 'unknown', isOnline: true })
    expect(invalidated()).toBe(true)
  })

  it('refreshes the message lists once, 150 ms after the last of a burst', async () => {
    const { live } = await openConnection()
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries')
    const messageRefreshes = () =>
      invalidate.mock.calls.filter(([filters]) => filters?.queryKey?.[0] === 'messages').length
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    live.callbacks.onMessagesChanged()
    vi.advanceTimersByTime(100)
    live.callbacks.onMessagesChanged()
    vi.advanceTimersByTime(100)
    live.callbacks.onMessagesChanged()
    vi.advanceTimersByTime(messagesRefreshDelayMs - 1)
    expect(messageRefreshes()).toBe(0)
    vi.advanceTimersByTime(1)
    expect(messageRefreshes()).toBe(1)
    expect(invalidate).toHaveBeenLastCalledWith({ queryKey: queryKeys.messages() })

    // A refresh still pending at teardown never runs.
    live.callbacks.onMessagesChanged()
    await act(async () => live.callbacks.onSignedOut())
    vi.advanceTimersByTime(messagesRefreshDelayMs)
    expect(messageRefreshes()).toBe(1)
  })

  describe('notifications for incoming texts', () => {
    const text = { from: '+40722555019', text: 'See you at 7', encrypted: false }
    type Case = [
      string,
      { prefs?: Partial<typeof defaultPrefs>; active?: boolean; thread?: string | null },
      typeof text,
      [string, string] | null,
    ]
    const cases: Case[] = [
      ['notifications off', { prefs: { notify: false } }, text, null],
      ['the conversation on screen, window active', { active: true, thread: text.from }, text, null],
      ['the conversation on screen, window inactive', { thread: text.from }, text, [text.from, text.text]],
      ['another conversation on screen', { active: true, thread: '+15550100200' }, text, [text.from, text.text]],
      ['a hidden number', {}, { ...text, from: '[Private number]' }, ['Hidden number', text.text]],
      ['no number', {}, { ...text, from: '' }, ['Hidden number', text.text]],
      ['an encrypted text', {}, { ...text, encrypted: true }, [text.from, 'Encrypted text, readable only on the phone']],
      ['text hidden by the settings', { prefs: { notifyShowsText: false } }, text, [text.from, 'New text']],
      [
        'text hidden, encrypted',
        { prefs: { notifyShowsText: false } },
        { ...text, encrypted: true },
        [text.from, 'New text'],
      ],
    ]
    it.each(cases)('%s', async (_, given, incoming, expected) => {
      const { live, seen } = await openConnection()
      updatePrefs(given.prefs ?? {})
      windowActive.mockReturnValue(given.active ?? false)
      seen.live!.setActiveThread(given.thread ?? null)
      live.callbacks.onIncoming(incoming)
      if (expected) expect(notify).toHaveBeenCalledExactlyOnceWith(...expected)
      else expect(notify).not.toHaveBeenCalled()
    })

    it('speaks the language of the moment, one notification per text, failures ignored', async () => {
      const { live } = await openConnection()
      notify.mockRejectedValue('no notification service')
      await act(() => i18next.changeLanguage('ro'))
      live.callbacks.onIncoming({ from: '', text: 'a', encrypted: false })
      live.callbacks.onIncoming({ from: '', text: 'b', encrypted: false })
      expect(notify.mock.calls).toEqual([
        [i18next.t('messages.hiddenNumber', { lng: 'ro' }), 'a'],
        [i18next.t('messages.hiddenNumber', { lng: 'ro' }), 'b'],
      ])
      expect(nth(notify.mock.calls, 0)[0]).not.toBe('Hidden number')
    })
  })
})

describe('useSendText', () => {
  const phone = { id: 'phone/1', clientId: 'c1', name: 'Pixel' } as Phone
  const request: SendRequest = { phone, to: '+40722555019', text: 'Hi', encrypt: false }

  async function sender(fake: Backend = fakeBackend()) {
    const ui = setup(fake)
    const hook = renderHook(() => useSendText(), { wrapper: ui.wrapper })
    await waitFor(() => expect(ui.opened).toHaveLength(1))
    return { ...ui, hook, live: nth(ui.opened, 0) }
  }

  const plain = toast as unknown as Mock
  const warning = toast.warning as Mock
  const error = toast.error as Mock
  beforeEach(() => {
    plain.mockClear()
    warning.mockClear()
    error.mockClear()
  })

  async function run(hook: { current: ReturnType<typeof useSendText> }, sending: SendRequest) {
    let result = false
    await act(async () => {
      result = await hook.current.send(sending)
    })
    return result
  }

  it('sends the text and reports the outcome', async () => {
    const { hook, live } = await sender()
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries')

    expect(await run(hook.result, { ...request, subscriptionId: 2 })).toBe(true)
    expect(live.send).toHaveBeenCalledWith({
      deviceId: 'phone/1',
      phoneNumber: '+40722555019',
      message: 'Hi',
      subscriptionId: 2,
    })
    expect(Object.keys(nth(live.send.mock.calls, 0)[0])).toEqual(['deviceId', 'phoneNumber', 'message', 'subscriptionId'])
    expect(invalidate).toHaveBeenCalledWith({ queryKey: queryKeys.messages() })
    expect([plain, warning, error].map((spy) => spy.mock.calls.length)).toEqual([0, 0, 0])

    live.send.mockResolvedValueOnce({ outcome: 'queued' })
    expect(await run(hook.result, request)).toBe(true)
    const queued = "The phone is disconnected. The text goes out as soon as it's back, for up to 3 days."
    expect(plain).toHaveBeenCalledExactlyOnceWith(queued)
    expect(await screen.findByText(queued)).toBeInTheDocument()

    live.send.mockResolvedValueOnce({ outcome: 'no-answer' })
    expect(await run(hook.result, request)).toBe(true)
    expect(warning).toHaveBeenCalledExactlyOnceWith(
      'No answer from Corvantis yet. Check the conversation before sending again.',
    )
    expect(error).not.toHaveBeenCalled()
    expect(invalidate).toHaveBeenCalledTimes(3)
    expect(hook.result.current.busy).toBe(false)
  })

  it('shows one error toast per failure and resolves false', async () => {
    const { hook, live } = await sender()
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries')
    const cases: Array<[unknown, string]> = [
      [new SendError('unlinked', true), 'Your phone turned off access for the dashboard. Turn it back on in the Corvantis app (Connections).'],
      [new SendError('not-connected'), 'Not connected to Corvantis. Check your internet connection and try again.'],
      [new SendError('failed'), "The text didn't reach your phone. Try again."],
      [new SendError('The SIM is not ready.'), 'The SIM is not ready.'],
      [new Error('closed'), "Couldn't connect. Check your internet and try again."],
      [new ApiError('Server error', 500), "The text didn't reach your phone. Try again."],
    ]
    for (const [failure, shown] of cases) {
      error.mockClear()
      live.send.mockRejectedValueOnce(failure)
      expect(await run(hook.result, request)).toBe(false)
      expect(error).toHaveBeenCalledExactlyOnceWith(shown)
    }
    expect(await screen.findByText('The SIM is not ready.')).toBeInTheDocument()
    expect(plain).not.toHaveBeenCalled()
    expect(invalidate).not.toHaveBeenCalled()
  })

  it('seals the text with the phone key when asked to', async () => {
    const keys = await crypto.subtle.generateKey(
      { name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-1' },
      true,
      ['encrypt', 'decrypt'],
    )
    const spki = new Uint8Array(await crypto.subtle.exportKey('spki', keys.publicKey))
    const publicKey = btoa(String.fromCharCode(...spki))
    const fake = fakeBackend()
    fake.request.mockResolvedValue({ id: 'phone/1', publicKey })
    const { hook, live } = await sender(fake)

    expect(await run(hook.result, { ...request, encrypt: true })).toBe(true)
    expect(fake.request).toHaveBeenCalledWith('GET', '/devices/phone%2F1', undefined)
    const [sent] = nth(live.send.mock.calls, 0)
    expect(Object.keys(sent)).toEqual(['deviceId', 'phoneNumber', 'message', 'isE2EEncrypted', 'encryptedPayload'])
    expect(sent).toMatchObject({ message: '[E2E encrypted]', isE2EEncrypted: true })
    expect(sent.encryptedPayload).not.toContain('Hi')

    const envelope = JSON.parse(atob(sent.encryptedPayload!)) as Record<'k' | 'iv' | 'ct' | 't', string>
    const unbase = (text: string) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0))
    const aesKey = await crypto.subtle.decrypt({ name: 'RSA-OAEP' }, keys.privateKey, unbase(envelope.k))
    const plain = await crypto.subtle.decrypt(
      { name: 'AES-GCM', iv: unbase(envelope.iv) },
      await crypto.subtle.importKey('raw', aesKey, 'AES-GCM', false, ['decrypt']),
      new Uint8Array([...unbase(envelope.ct), ...unbase(envelope.t)]),
    )
    expect(JSON.parse(new TextDecoder().decode(plain))).toMatchObject({ to: '+40722555019', message: 'Hi' })
  })

  it('does not send when the phone key cannot be had or used', async () => {
    const fake = fakeBackend()
    const { hook, live } = await sender(fake)
    const cases: Array<[() => void, string]> = [
      [() => fake.request.mockResolvedValueOnce({ id: 'phone/1', publicKey: null }), "The text didn't reach your phone. Try again."],
      [() => fake.request.mockResolvedValueOnce(null), "The text didn't reach your phone. Try again."],
      [() => fake.request.mockRejectedValueOnce(new ApiError('network', 0, 'NETWORK')), "Couldn't connect. Check your internet and try again."],
      [() => fake.request.mockRejectedValueOnce(new ApiError('Not found', 404)), "The text didn't reach your phone. Try again."],
      [() => fake.request.mockResolvedValueOnce({ publicKey: 'AAAA' }), "Couldn't connect. Check your internet and try again."],
      [() => fake.request.mockResolvedValueOnce({ publicKey: 'not base64!' }), "Couldn't connect. Check your internet and try again."],
    ]
    for (const [arrange, shown] of cases) {
      error.mockClear()
      arrange()
      expect(await run(hook.result, { ...request, encrypt: true })).toBe(false)
      expect(error).toHaveBeenCalledExactlyOnceWith(shown)
    }
    expect(live.send).not.toHaveBeenCalled()
  })

  it('is busy while a send runs', async () => {
    const { hook, live } = await sender()
    let answer!: (result: SendResult) => void
    live.send.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
    let sending!: Promise<boolean>
    act(() => {
      sending = hook.result.current.send(request)
    })
    await waitFor(() => expect(hook.result.current.busy).toBe(true))
    await act(async () => {
      answer({ outcome: 'sent' })
      await sending
    })
    expect(hook.result.current.busy).toBe(false)
  })

  it('shows nothing for a send that ends after its user signed out', async () => {
    const { hook, live, seen } = await sender()
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries')
    let answer!: (result: SendResult) => void
    let refuse!: (failure: unknown) => void
    live.send
      .mockReturnValueOnce(new Promise((resolve) => (answer = resolve)))
      .mockReturnValueOnce(new Promise((_resolve, reject) => (refuse = reject)))
    let waiting!: Promise<boolean>
    let failing!: Promise<boolean>
    act(() => {
      waiting = hook.result.current.send(request)
      failing = hook.result.current.send(request)
    })
    await waitFor(() => expect(live.send).toHaveBeenCalledTimes(2))
    await act(() => seen.session!.signOut())
    expect(seen.session!.status).toBe('signed-out')

    // The waiting sends' timers run out, or the closed connection fails them, afterwards.
    await act(async () => {
      answer({ outcome: 'no-answer' })
      refuse(new SendError('not-connected'))
      await Promise.all([waiting, failing])
    })
    expect(await waiting).toBe(true)
    expect(await failing).toBe(false)
    expect([plain, warning, error].map((spy) => spy.mock.calls.length)).toEqual([0, 0, 0])
    expect(invalidate).not.toHaveBeenCalled()
    expect(hook.result.current.busy).toBe(false)
  })
})
