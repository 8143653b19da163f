import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, installFakeShell, testServerInfo, type FakeShell } from '../test/fake-shell'
import { createShellBackend } from './backend'
import type { LiveCallbacks, LiveConnection, OpenLiveConnection, TokenGetter } from './live-types'
import { nth } from '../test/nth'

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({
    server_info: () => testServerInfo,
    session_token: (args) => (args.force ? 'renewed-token' : 'token'),
    api_request: (args) => ({ echo: args }),
    session_login: () => ({ id: 'u1' }),
    session_restore: () => 'signed-in',
  })
})

function callbacks(): LiveCallbacks {
  return {
    onState: vi.fn(),
    onPhoneStatus: vi.fn(),
    onPhonesChanged: vi.fn(),
    onMessagesChanged: vi.fn(),
    onIncoming: vi.fn(),
    onSignedOut: vi.fn(),
  }
}

function fakeOpener() {
  const opened: Array<{ address: string; getToken: TokenGetter; connection: LiveConnection }> = []
  const open: OpenLiveConnection = (address, getToken) => {
    const connection: LiveConnection = {
      send: vi.fn(async () => ({ outcome: 'sent' as const })),
      close: vi.fn(),
    }
    opened.push({ address, getToken, connection })
    return connection
  }
  return { open, opened }
}

describe('shellBackend', () => {
  it('keeps the first server_info answer for the page life, a failure too', async () => {
    let fail = true
    shell.on('server_info', () => {
      if (fail) throw 'not ready'
      return testServerInfo
    })
    const backend = createShellBackend(null)
    await expect(backend.serverInfo()).rejects.toBe('not ready')
    fail = false
    await expect(backend.serverInfo()).rejects.toBe('not ready')
    expect(shell.callsOf('server_info')).toEqual([{}])
  })

  it('sends a null body when the caller gave none and resolves with the answer', async () => {
    const backend = createShellBackend(null)
    const answer = await backend.request<{ echo: unknown }>('GET', '/auth/me')
    expect(answer.echo).toEqual({ lang: 'en', method: 'GET', path: '/auth/me', body: null })
    await backend.request('DELETE', '/messages/a%2Fb', { why: 'test' })
    expect(nth(shell.callsOf('api_request'), 1).body).toEqual({ why: 'test' })
  })

  it('resolves login with nothing, whatever the shell answers', async () => {
    const backend = createShellBackend(null)
    await expect(backend.login('ana@example.com', ' pass ')).resolves.toBeUndefined()
    expect(shell.callsOf('session_login')).toEqual([
      { lang: 'en', email: 'ana@example.com', password: ' pass ' },
    ])
  })

  it('opens the live connection at the socket address once the server facts arrive', async () => {
    const { open, opened } = fakeOpener()
    const backend = createShellBackend(open)
    const live = backend.connectLive(callbacks())
    expect(opened).toHaveLength(0)
    await flushPromises()
    expect(opened).toHaveLength(1)
    const first = nth(opened, 0)
    expect(first.address).toBe(testServerInfo.socketUrl)

    await expect(first.getToken(false)).resolves.toBe('token')
    await expect(first.getToken(true)).resolves.toBe('renewed-token')
    expect(shell.callsOf('session_token')).toEqual([
      { lang: 'en', force: false },
      { lang: 'en', force: true },
    ])

    const payload = { deviceId: 'd1', phoneNumber: '+40700000000', message: 'hi' }
    await expect(live.send(payload)).resolves.toEqual({ outcome: 'sent' })
    expect(first.connection.send).toHaveBeenCalledWith(payload)
    live.close()
    expect(first.connection.close).toHaveBeenCalledOnce()
  })

  it('never opens a connection that was closed before the server facts arrived', async () => {
    const { open, opened } = fakeOpener()
    const backend = createShellBackend(open)
    const live = backend.connectLive(callbacks())
    live.close()
    await flushPromises()
    expect(opened).toHaveLength(0)
    await expect(live.send({ deviceId: 'd', phoneNumber: '1', message: 'x' })).rejects.toThrow('closed')
  })

  it('reports offline and refuses sends in a build without the live module', async () => {
    const backend = createShellBackend(null)
    const given = callbacks()
    const live = backend.connectLive(given)
    await flushPromises()
    expect(given.onState).toHaveBeenCalledWith('offline')
    await expect(live.send({ deviceId: 'd', phoneNumber: '1', message: 'x' })).rejects.toThrow()
  })
})
