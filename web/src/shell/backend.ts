// The backend adapter. It is handed the live connection by whoever builds it, and loaded on
// demand, inside the shell only, in one chunk with the live connection and its Socket.IO client.

import type { BackendAdapter, HttpMethod } from './backend-types'
import { invoke } from './bridge'
import { callCommand } from './command'
import type { LiveCallbacks, LiveConnection, OpenLiveConnection } from './live-types'
import type { RestoreAnswer, ServerInfo } from './types'

/**
 * Builds the adapter. `openLive` opens the live connection; with null (tests of everything
 * else) `connectLive` reports `offline` and refuses to send.
 */
export function createShellBackend(openLive: OpenLiveConnection | null): BackendAdapter {
  let serverInfo: Promise<ServerInfo> | null = null

  const backend: BackendAdapter = {
    kind: 'shell',

    serverInfo() {
      serverInfo ??= invoke<ServerInfo>('server_info')
      return serverInfo
    },

    async login(email: string, password: string) {
      await callCommand('session_login', { email, password })
    },

    restore() {
      return callCommand<RestoreAnswer | string>('session_restore')
    },

    request<T>(method: HttpMethod, path: string, body?: unknown) {
      return callCommand<T>('api_request', { method, path, body: body ?? null })
    },

    async logout() {
      await callCommand('session_logout')
    },

    connectLive(callbacks: LiveCallbacks): LiveConnection {
      let closed = false
      let real: LiveConnection | null = null
      const getToken = (force: boolean) => callCommand<string>('session_token', { force })

      const opened = backend.serverInfo().then((info) => {
        if (closed) return null
        if (!openLive) {
          callbacks.onState('offline')
          return null
        }
        real = openLive(info.socketUrl, getToken, callbacks)
        return real
      })
      // A failure of the server facts surfaces at the next send; never as an unhandled rejection.
      opened.catch(() => {})

      return {
        async send(payload) {
          const connection = await opened
          if (!connection) throw new Error('closed')
          return connection.send(payload)
        },
        close() {
          closed = true
          real?.close()
        },
      }
    },
  }
  return backend
}
