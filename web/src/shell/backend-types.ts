import type { LiveCallbacks, LiveConnection } from './live-types'
import type { RestoreAnswer, ServerInfo } from './types'

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE'

/** What the session needs of the backend; `shellBackend` is the only implementation. */
export interface BackendAdapter {
  readonly kind: 'shell'
  /** The server facts; asked once per page life, the answer (or failure) kept. */
  serverInfo(): Promise<ServerInfo>
  login(email: string, password: string): Promise<void>
  restore(): Promise<RestoreAnswer | string>
  request<T = unknown>(method: HttpMethod, path: string, body?: unknown): Promise<T>
  logout(): Promise<void>
  connectLive(callbacks: LiveCallbacks): LiveConnection
}
