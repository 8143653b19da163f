import { QueryClientProvider, useQuery, type QueryClient } from '@tanstack/react-query'
import { act, renderHook, waitFor } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { SessionProvider, useSession } from '../session/session'
import { ApiError } from '../shell/api-error'
import { createShellBackend } from '../shell/backend'
import { installFakeShell, shellError, testServerInfo, type FakeShell } from '../test/fake-shell'
import { nth } from '../test/nth'
import {
  messagesPath,
  usablePhones,
  usePhones,
  useRecentMessages,
  useThreadMessages,
} from './queries'
import { createQueryClient, shouldRetry } from './query-client'
import { queryKeys } from './query-keys'
import type { Message, MessagePage, Phone } from './types'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

describe('messagesPath', () => {
  it.each([
    [{ phoneNumber: '', page: 2, limit: 50 }, '/messages?page=2&limit=50'],
    [{ phoneNumber: '+40 712', page: 1, limit: 50 }, '/messages?phoneNumber=%2B40+712&page=1&limit=50'],
    [{ page: 1, limit: 100 }, '/messages?page=1&limit=100'],
    [{ limit: 100, page: 1 }, '/messages?limit=100&page=1'],
    [{ phoneNumber: null, page: undefined }, '/messages?'],
    [{}, '/messages?'],
    [{ phoneNumber: '[hidden]&x=1', page: 0 }, '/messages?phoneNumber=%5Bhidden%5D%26x%3D1&page=0'],
  ])('%j gives %s', (fields, path) => {
    expect(messagesPath(fields)).toBe(path)
  })
})

describe('usablePhones', () => {
  const phone = (id: string, dashboardAccess: unknown, sealedOnly?: unknown) =>
    ({ id, dashboardAccess, sealedOnly }) as unknown as Phone

  it('keeps phones with dashboard access that are not sealed-only, in list order', () => {
    const list = [phone('a', true), phone('b', false), phone('c', true, true), phone('d', true, false), phone('e', 'yes')]
    expect(usablePhones(list).map((p) => p.id)).toEqual(['a', 'd'])
  })

  it('gives an empty list for an absent or malformed list', () => {
    expect(usablePhones(undefined)).toEqual([])
    expect(usablePhones(null)).toEqual([])
    expect(usablePhones({} as unknown as Phone[])).toEqual([])
  })
})

describe('retry rule', () => {
  it.each([
    [new ApiError('Not found', 404), 0, false],
    [new ApiError('Bad request', 400), 0, false],
    [new ApiError('signed-out', 401, 'SIGNED_OUT'), 0, false],
    [new ApiError('Slow down', 429), 0, false],
    [new ApiError('Server error', 500), 0, true],
    [new ApiError('network', 0, 'NETWORK'), 0, true],
    [new ApiError('network', 0, 'NETWORK'), 1, true],
    [new ApiError('network', 0, 'NETWORK'), 2, false],
    [new Error('plain'), 1, true],
  ])('%s after %i earlier failures retries: %s', (error, failures, expected) => {
    expect(shouldRetry(failures, error)).toBe(expected)
  })

  function wrapper(client: QueryClient) {
    return ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>{children}</QueryClientProvider>
    )
  }

  it.each([
    ['status 404', 1, new ApiError('Not found', 404)],
    ['status 0', 3, new ApiError('network', 0, 'NETWORK')],
  ])('a query failing with %s makes %i tries in all', async (_name, tries, error) => {
    vi.useFakeTimers()
    try {
      const client = createQueryClient()
      const fetcher = vi.fn(() => Promise.reject(error))
      const { result } = renderHook(() => useQuery({ queryKey: ['probe'], queryFn: fetcher }), {
        wrapper: wrapper(client),
      })
      await act(() => vi.advanceTimersByTimeAsync(10000))
      expect(result.current.isError).toBe(true)
      expect(fetcher).toHaveBeenCalledTimes(tries)
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('query hooks', () => {
  let shell: FakeShell
  let client: QueryClient

  beforeEach(() => {
    shell = installFakeShell({
      server_info: () => testServerInfo,
      session_restore: () => 'signed-in',
    })
    client = createQueryClient()
  })
  afterEach(() => client.clear())

  // Screens that query the service show only once signed in.
  function SignedIn({ children }: { children: ReactNode }) {
    return useSession().status === 'signed-in' ? children : null
  }

  function wrapper({ children }: { children: ReactNode }) {
    return (
      <QueryClientProvider client={client}>
        <SessionProvider loadBackend={() => Promise.resolve(createShellBackend(null))}>
          <SignedIn>{children}</SignedIn>
        </SessionProvider>
      </QueryClientProvider>
    )
  }

  const message = (id: string, phoneNumber: string): Message =>
    ({ id, phoneNumber, type: 'incoming', message: id, status: 'received', createdAt: '2025-03-01T00:00:00.000Z' }) as Message

  it('loads the recent list page by page while hasMore', async () => {
    const pages: Record<string, MessagePage> = {
      '1': { data: [message('m1', '+4071')], page: 1, hasMore: true },
      '2': { data: [message('m2', '+4072')], page: 2, hasMore: false },
    }
    shell.on('api_request', (args) => pages[new URLSearchParams(String(args.path).split('?')[1]).get('page')!])
    const { result } = renderHook(() => useRecentMessages(), { wrapper })
    await waitFor(() => expect(result.current.isSuccess).toBe(true))
    expect(result.current.hasNextPage).toBe(true)
    await act(() => result.current.fetchNextPage())
    await waitFor(() => expect(result.current.data?.pages.map((page) => page.page)).toEqual([1, 2]))
    expect(result.current.hasNextPage).toBe(false)
    expect(shell.callsOf('api_request').map((args) => args.path)).toEqual([
      '/messages?page=1&limit=100',
      '/messages?page=2&limit=100',
    ])
  })

  it('does not load a thread while its number is null or empty, and encodes the number', async () => {
    shell.on('api_request', () => ({ data: [], page: 1, hasMore: false }))
    const { result, rerender } = renderHook(({ number }) => useThreadMessages(number), {
      wrapper,
      initialProps: { number: null as string | null },
    })
    // The hook runs once the session is signed in; a query that starts is fetching at once.
    await waitFor(() => expect(result.current).not.toBeNull())
    await act(async () => {})
    expect(client.isFetching()).toBe(0)
    expect(result.current.fetchStatus).toBe('idle')
    rerender({ number: '' })
    await act(async () => {})
    expect(client.isFetching()).toBe(0)
    expect(result.current.fetchStatus).toBe('idle')
    expect(shell.callsOf('api_request')).toEqual([])
    rerender({ number: '+40712345678' })
    await waitFor(() => expect(result.current.isSuccess).toBe(true))
    expect(nth(shell.callsOf('api_request'), 0).path).toBe('/messages?phoneNumber=%2B40712345678&page=1&limit=50')
  })

  it('refreshes the recent list and every conversation through the messages key', async () => {
    shell.on('api_request', () => ({ data: [], page: 1, hasMore: false }))
    const recent = renderHook(() => useRecentMessages(), { wrapper })
    const thread = renderHook(() => useThreadMessages('+4071'), { wrapper })
    await waitFor(() => expect(recent.result.current.isSuccess && thread.result.current.isSuccess).toBe(true))
    await act(() => client.invalidateQueries({ queryKey: queryKeys.messages() }))
    expect(shell.callsOf('api_request')).toHaveLength(4)
  })

  it('fails the phones query when the answer has no devices', async () => {
    shell.on('api_request', () => ({ phones: [] }))
    client.setQueryDefaults(queryKeys.phones(), { retry: false })
    const { result } = renderHook(() => usePhones(), { wrapper })
    await waitFor(() => expect(result.current.isError).toBe(true))
    expect(result.current.error).toBeInstanceOf(ApiError)
  })

  it('keeps the devices list of the phones answer, read and with odd entries dropped', async () => {
    const devices = [{ id: 'p1', name: 'Pixel' }, { name: 'no id' }, 'p3']
    shell.on('api_request', () => ({ devices }))
    const { result } = renderHook(() => usePhones(), { wrapper })
    await waitFor(() =>
      expect(result.current.data).toEqual([
        {
          id: 'p1',
          clientId: '',
          name: 'Pixel',
          isOnline: false,
          lastSeenAt: null,
          isDefault: false,
          dashboardAccess: false,
          sealedOnly: false,
          hasPublicKey: false,
        },
      ]),
    )
  })

  it('reads each page of texts as it arrives, and fails on an answer without texts', async () => {
    client.setQueryDefaults(queryKeys.messages(), { retry: false })
    const pages: Record<string, unknown> = {
      '1': { data: [message('m1', '+4071'), { ...message('m2', '+4072'), phoneNumber: 5 }], page: 1, hasMore: true },
      '2': { page: 2, hasMore: false },
    }
    shell.on('api_request', (args) => pages[new URLSearchParams(String(args.path).split('?')[1]).get('page')!])
    const { result } = renderHook(() => useThreadMessages('+4071'), { wrapper })
    await waitFor(() => expect(result.current.isSuccess).toBe(true))
    expect(result.current.data?.pages[0]?.data.map((text) => text.id)).toEqual(['m1'])
    await act(() => result.current.fetchNextPage())
    await waitFor(() => expect(result.current.isFetchNextPageError).toBe(true))
    expect(result.current.error).toBeInstanceOf(ApiError)
    expect(result.current.data?.pages).toHaveLength(1)
  })

  /**
   * A page load afresh: the read marks (with what is stored now) and everything that leads to
   * them loaded anew; the recent list of `texts` (newest first), and whether a conversation shows
   * unread.
   */
  async function freshPageLoad(texts: Message[]) {
    vi.resetModules()
    const queries = await import('./queries')
    const session = await import('../session/session')
    const backend = await import('../shell/backend')
    const readState = await import('../state/read-state')
    const { groupConversations } = await import('./conversations')
    function FreshSignedIn({ children }: { children: ReactNode }) {
      return session.useSession().status === 'signed-in' ? children : null
    }
    const fresh = ({ children }: { children: ReactNode }) => (
      <QueryClientProvider client={client}>
        <session.SessionProvider loadBackend={() => Promise.resolve(backend.createShellBackend(null))}>
          <FreshSignedIn>{children}</FreshSignedIn>
        </session.SessionProvider>
      </QueryClientProvider>
    )
    shell.on('api_request', () => ({ data: [...texts], page: 1, hasMore: false }))
    const { result } = renderHook(() => queries.useRecentMessages(), { wrapper: fresh })
    await waitFor(() => expect(result.current.isSuccess).toBe(true))
    const unread = (number: string) => {
      const conversations = groupConversations(result.current.data?.pages.flatMap((page) => page.data) ?? [])
      const conversation = conversations.find((c) => c.number === number)
      return readState.isUnread(readState.getReadState(), number, conversation?.lastIncomingAt)
    }
    /** The service gets `text` as its newest, and the page reloads the lists as a live event makes it. */
    const arrives = async (text: Message) => {
      texts.unshift(text)
      await act(() => client.invalidateQueries({ queryKey: queryKeys.messages() }))
      await waitFor(() => expect(result.current.data?.pages[0]?.data[0]?.id).toBe(text.id))
    }
    return { unread, arrives, readState }
  }

  const at = (text: Message, fields: Partial<Message>): Message => ({ ...text, ...fields })

  it("begins the read marks of a fresh start at the texts' newest time, not at the computer's", async () => {
    // The computer's clock runs two hours ahead of the clock that stamps the texts.
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date('2025-03-01T02:00:00.000Z'))
    try {
      const { unread, arrives } = await freshPageLoad([message('m1', '+4071')])
      expect(unread('+4071')).toBe(false)
      // A text a minute after the start, in the texts' clock (still before the computer's).
      await arrives(at(message('m2', '+4071'), { createdAt: '2025-03-01T00:01:00.000Z' }))
      expect(unread('+4071')).toBe(true)
    } finally {
      vi.useRealTimers()
    }
  })

  it("begins a fresh start at the incoming texts' time, which a newer outgoing text in the service's clock does not pass", async () => {
    // The phone's clock runs ten minutes behind the service's, which stamps outgoing texts.
    const { unread, arrives } = await freshPageLoad([
      at(message('out', '+4072'), { type: 'outgoing', status: 'sent', createdAt: '2025-03-01T12:00:00.000Z' }),
      at(message('in', '+4071'), { createdAt: '2025-03-01T11:58:00.000Z', receivedAt: '2025-03-01T11:48:00.000Z' }),
    ])
    expect(unread('+4071')).toBe(false)
    // A reply a minute after the start: 12:01 for the service, 11:51 for the phone.
    await arrives(at(message('reply', '+4072'), { createdAt: '2025-03-01T12:01:00.000Z', receivedAt: '2025-03-01T11:51:00.000Z' }))
    expect(unread('+4072')).toBe(true)
    expect(unread('+4071')).toBe(false)
  })

  it('brings stored marks later than the newest text back to its time when the first page arrives', async () => {
    // Marks of an earlier build, taken from a computer clock an hour ahead of the texts' clock.
    localStorage.setItem(
      'corvantis-read',
      JSON.stringify({ since: '2025-03-01T13:00:00.000Z', seen: { '+4071': '2025-03-01T13:00:00.000Z' } }),
    )
    try {
      const { unread, arrives, readState } = await freshPageLoad([
        at(message('in', '+4071'), { receivedAt: '2025-03-01T12:00:00.000Z' }),
      ])
      expect(readState.getReadState()).toEqual({
        since: '2025-03-01T12:00:00.000Z',
        seen: { '+4071': '2025-03-01T12:00:00.000Z' },
      })
      expect(unread('+4071')).toBe(false)
      // Replies a minute later, in a conversation with a mark and in one without.
      await arrives(at(message('r1', '+4071'), { receivedAt: '2025-03-01T12:01:00.000Z' }))
      await arrives(at(message('r2', '+4073'), { receivedAt: '2025-03-01T12:01:00.000Z' }))
      expect(unread('+4071')).toBe(true)
      expect(unread('+4073')).toBe(true)
      // Only the first page of the sign-in settles the marks: a mark made since stays.
      readState.markSeen('+4071', '2025-03-01T12:30:00.000Z')
      await arrives(at(message('r3', '+4074'), { receivedAt: '2025-03-01T12:02:00.000Z' }))
      expect(readState.getReadState().seen['+4071']).toBe('2025-03-01T12:30:00.000Z')
    } finally {
      localStorage.clear()
    }
  })

  it('passes a client error on without retrying', async () => {
    shell.on('api_request', () => {
      throw shellError(403, 'Forbidden')
    })
    const { result } = renderHook(() => usePhones(), { wrapper })
    await waitFor(() => expect(result.current.isError).toBe(true))
    expect(result.current.error).toMatchObject({ status: 403, message: 'Forbidden' })
    expect(shell.callsOf('api_request')).toHaveLength(1)
  })
})
