import { QueryClientProvider, type QueryClient } from '@tanstack/react-query'
import { act, render, renderHook, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createQueryClient } from '../data/query-client'
import { ApiError } from '../shell/api-error'
import { createShellBackend } from '../shell/backend'
import type { BackendAdapter } from '../shell/backend-types'
import { installFakeShell, shellError, testServerInfo, type FakeShell } from '../test/fake-shell'
import { SessionProvider, useSession, type SessionValue } from './session'
import { deferred } from '../test/deferred'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

const sessionRetryMs = 15000


let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({
    server_info: () => testServerInfo,
    session_restore: () => 'signed-in',
    session_login: () => null,
    session_logout: () => null,
    api_request: () => ({ ok: true }),
  })
})
afterEach(() => {
  vi.useRealTimers()
})

function renderSession(
  loadBackend: () => Promise<BackendAdapter> = () => Promise.resolve(createShellBackend(null)),
) {
  const client: QueryClient = createQueryClient()
  const probe = { current: null as SessionValue | null }
  function Probe() {
    probe.current = useSession()
    return <output aria-label="status">{probe.current.status}</output>
  }
  render(
    <QueryClientProvider client={client}>
      <SessionProvider loadBackend={loadBackend}>
        <Probe />
      </SessionProvider>
    </QueryClientProvider>,
  )
  return {
    client,
    get session(): SessionValue {
      return probe.current!
    },
  }
}

const statusText = () => screen.getByRole('status', { name: 'status' }).textContent

async function expectStatus(status: string) {
  await waitFor(() => expect(statusText()).toBe(status))
}

describe('session load', () => {
  it.each([
    ['restore answers signed-in', () => 'signed-in', 'signed-in'],
    ['restore answers signed-out', () => 'signed-out', 'signed-out'],
    [
      'restore fails with SIGNED_OUT',
      () => {
        throw shellError(401, 'signed-out', 'SIGNED_OUT')
      },
      'signed-out',
    ],
    [
      'restore fails with NETWORK',
      () => {
        throw shellError(0, 'network', 'NETWORK')
      },
      'unreachable',
    ],
    [
      'restore fails with a server error',
      () => {
        throw shellError(503, 'Service Unavailable')
      },
      'unreachable',
    ],
    ['restore answers something unknown', () => 'maybe', 'unreachable'],
  ])('%s: status %s', async (_name, restore, expected) => {
    shell.on('session_restore', restore)
    const view = renderSession()
    expect(statusText()).toBe('starting')
    await expectStatus(expected)
    expect(view.session.server).toEqual(testServerInfo)
    expect(view.session.backend?.kind).toBe('shell')
    expect(view.session.problem).toBeNull()
    expect(shell.callsOf('session_restore')).toEqual([{ lang: 'en' }])
  })

  it('is broken with the failure text when the server facts fail', async () => {
    shell.on('server_info', () => {
      throw 'state not managed for field `state`'
    })
    const view = renderSession()
    await expectStatus('broken')
    expect(view.session.problem).toBe('state not managed for field `state`')
    expect(shell.callsOf('session_restore')).toEqual([])
  })

  it('is broken with the message when the backend cannot load', async () => {
    const view = renderSession(() => Promise.reject(new Error('chunk failed to load')))
    await expectStatus('broken')
    expect(view.session.problem).toBe('chunk failed to load')
    expect(view.session.backend).toBeNull()
  })

  it('retries every 15 s while unreachable, staying unreachable until an answer comes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false })
    let restores = 0
    shell.on('session_restore', () => {
      restores++
      if (restores < 3) throw shellError(0, 'network', 'NETWORK')
      return 'signed-in'
    })
    renderSession()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(statusText()).toBe('unreachable')
    expect(restores).toBe(1)

    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs - 1))
    expect(restores).toBe(1)
    await act(() => vi.advanceTimersByTimeAsync(1))
    expect(restores).toBe(2)
    expect(statusText()).toBe('unreachable')

    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs))
    expect(restores).toBe(3)
    expect(statusText()).toBe('signed-in')

    // The timer stops with the status change.
    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs * 4))
    expect(restores).toBe(3)
  })

  it('lets a restore that outlasts the interval land, starting no second one meanwhile', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false })
    let restores = 0
    shell.on('session_restore', () => {
      restores++
      if (restores === 1) throw shellError(0, 'network', 'NETWORK')
      // The second restore waits 20 s, as one queued behind the shell's token lock does.
      return new Promise((resolve) => setTimeout(() => resolve('signed-in'), 20000))
    })
    renderSession()
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(statusText()).toBe('unreachable')

    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs))
    expect(restores).toBe(2)
    // The next tick comes while the restore still runs: it starts nothing.
    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs))
    expect(restores).toBe(2)
    expect(statusText()).toBe('unreachable')
    await act(() => vi.advanceTimersByTimeAsync(20000 - sessionRetryMs))
    expect(statusText()).toBe('signed-in')
    expect(restores).toBe(2)
  })

  it('starts a load at once when retry is pressed while one runs, and ticks again after it ends', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false })
    const slow = deferred<string>()
    let restores = 0
    shell.on('session_restore', () => {
      restores++
      if (restores === 2) return slow.promise
      throw shellError(0, 'network', 'NETWORK')
    })
    const view = renderSession()
    await act(() => vi.advanceTimersByTimeAsync(0))
    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs))
    expect(restores).toBe(2)
    act(() => view.session.retry())
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(restores).toBe(3)
    // The superseded restore still runs in the shell: the ticks wait for it.
    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs * 2))
    expect(restores).toBe(3)
    await act(async () => slow.resolve('signed-in'))
    // Its answer is dropped; the timer starts loads again.
    expect(statusText()).toBe('unreachable')
    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs))
    expect(restores).toBe(4)
  })

  it('keeps the timer rhythm when retry is pressed in between', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: false })
    shell.on('session_restore', () => {
      throw shellError(0, 'timeout', 'TIMEOUT')
    })
    const view = renderSession()
    await act(() => vi.advanceTimersByTimeAsync(0))
    await act(() => vi.advanceTimersByTimeAsync(5000))
    act(() => view.session.retry())
    await act(() => vi.advanceTimersByTimeAsync(0))
    expect(shell.callsOf('session_restore')).toHaveLength(2)
    await act(() => vi.advanceTimersByTimeAsync(sessionRetryMs - 5000))
    expect(shell.callsOf('session_restore')).toHaveLength(3)
  })

  it('drops the result of a load that a newer one superseded', async () => {
    const slow = deferred<string>()
    let restores = 0
    shell.on('session_restore', () => (++restores === 1 ? slow.promise : 'signed-out'))
    const view = renderSession()
    await waitFor(() => expect(restores).toBe(1))
    act(() => view.session.retry())
    await expectStatus('signed-out')
    await act(async () => slow.resolve('signed-in'))
    expect(statusText()).toBe('signed-out')
  })
})

describe('request', () => {
  it('fails with "starting" before the backend is loaded, changing no status', async () => {
    const never = new Promise<BackendAdapter>(() => {})
    const view = renderSession(() => never)
    const error = await view.session.request('GET', '/auth/me').catch((e: unknown) => e)
    expect(error).toBeInstanceOf(ApiError)
    expect(error).toMatchObject({ status: 0, message: 'starting', code: 'LOCAL' })
    expect(statusText()).toBe('starting')
    expect(shell.callsOf('api_request')).toEqual([])
  })

  it('goes through api_request and resolves with the answer', async () => {
    shell.on('api_request', () => ({ devices: [] }))
    const view = renderSession()
    await expectStatus('signed-in')
    await expect(view.session.request('GET', '/devices')).resolves.toEqual({ devices: [] })
    expect(shell.callsOf('api_request')).toEqual([{ lang: 'en', method: 'GET', path: '/devices', body: null }])
  })

  it('signs out locally on SIGNED_OUT: cache emptied, no session_logout', async () => {
    const view = renderSession()
    await expectStatus('signed-in')
    view.client.setQueryData(['me'], { email: 'ana@example.com' })
    shell.on('api_request', () => {
      throw shellError(401, 'signed-out', 'SIGNED_OUT')
    })
    let error: unknown
    await act(async () => {
      error = await view.session.request('GET', '/auth/me').catch((e: unknown) => e)
    })
    expect(error).toMatchObject({ signedOut: true, status: 401 })
    expect(statusText()).toBe('signed-out')
    expect(view.client.getQueryData(['me'])).toBeUndefined()
    expect(shell.callsOf('session_logout')).toEqual([])
  })

  it('ignores SIGNED_OUT of a request that began before a sign-out and a new sign-in', async () => {
    const answers: Array<ReturnType<typeof deferred<unknown>>> = []
    shell.on('api_request', () => {
      const answer = deferred<unknown>()
      answers.push(answer)
      return answer.promise
    })
    const view = renderSession()
    await expectStatus('signed-in')
    const old = view.session.request('GET', '/devices').catch((e: unknown) => e)
    await act(() => view.session.signOut())
    await act(() => view.session.signIn('bob@example.com', 'pw'))
    view.client.setQueryData(['me'], { email: 'bob@example.com' })

    await act(async () => answers[0]?.reject(shellError(401, 'signed-out', 'SIGNED_OUT')))
    // The caller still learns of the failure; the new account stays signed in.
    expect(await old).toMatchObject({ signedOut: true })
    expect(statusText()).toBe('signed-in')
    expect(view.client.getQueryData(['me'])).toEqual({ email: 'bob@example.com' })

    // A request of the current sign-in that loses it still signs out.
    const current = view.session.request('GET', '/devices').catch((e: unknown) => e)
    await act(async () => answers[1]?.reject(shellError(401, 'signed-out', 'SIGNED_OUT')))
    expect(await current).toMatchObject({ signedOut: true })
    expect(statusText()).toBe('signed-out')
  })

  it('passes other failures on as ApiError and keeps the session', async () => {
    const view = renderSession()
    await expectStatus('signed-in')
    view.client.setQueryData(['me'], { email: 'ana@example.com' })
    shell.on('api_request', () => {
      throw shellError(404, 'Not found', 'NOT_FOUND')
    })
    await expect(view.session.request('GET', '/nope')).rejects.toMatchObject({ status: 404 })
    expect(statusText()).toBe('signed-in')
    expect(view.client.getQueryData(['me'])).toEqual({ email: 'ana@example.com' })
  })
})

describe('signIn and signOut', () => {
  it('signs in, emptying the cache first', async () => {
    shell.on('session_restore', () => 'signed-out')
    const view = renderSession()
    await expectStatus('signed-out')
    view.client.setQueryData(['phones'], [{ id: 'old-account-phone' }])
    await act(() => view.session.signIn('ana@example.com', ' secret '))
    expect(statusText()).toBe('signed-in')
    expect(view.client.getQueryData(['phones'])).toBeUndefined()
    expect(shell.callsOf('session_login')).toEqual([
      { lang: 'en', email: 'ana@example.com', password: ' secret ' },
    ])
  })

  it('throws a failed sign-in as ApiError and keeps the status', async () => {
    shell.on('session_restore', () => 'signed-out')
    shell.on('session_login', () => {
      throw shellError(429, 'Too many requests', 'RATE_LIMITED')
    })
    const view = renderSession()
    await expectStatus('signed-out')
    let error: unknown
    await act(async () => {
      error = await view.session.signIn('ana@example.com', 'x').catch((e: unknown) => e)
    })
    expect(error).toBeInstanceOf(ApiError)
    expect(error).toMatchObject({ status: 429 })
    expect(statusText()).toBe('signed-out')
  })

  it('does nothing without a backend', async () => {
    const view = renderSession(() => new Promise<BackendAdapter>(() => {}))
    await act(() => view.session.signIn('a@b.c', 'x'))
    expect(statusText()).toBe('starting')
    expect(shell.callsOf('session_login')).toEqual([])
  })

  it('signs out even when session_logout fails, emptying the cache', async () => {
    shell.on('session_logout', () => {
      throw shellError(0, 'network', 'NETWORK')
    })
    const view = renderSession()
    await expectStatus('signed-in')
    view.client.setQueryData(['me'], { email: 'ana@example.com' })
    await act(() => view.session.signOut())
    expect(shell.callsOf('session_logout')).toEqual([{ lang: 'en' }])
    expect(statusText()).toBe('signed-out')
    expect(view.client.getQueryData(['me'])).toBeUndefined()
  })
})

it('useSession outside the provider throws', () => {
  vi.spyOn(console, 'error').mockImplementation(() => {})
  expect(() => renderHook(() => useSession())).toThrow('useSession must be used inside SessionProvider')
})
