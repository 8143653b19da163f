// Starts the local test service (testing/service) in this process, for tests that run in the
// node environment against its real Socket.IO endpoint. Not part of the page.

export interface TestServiceState {
  demo: { email: string; password: string; userId: string }
  phoneIds: { pixel: string; galaxy: string; work: string }
  counters: { dashboardAuth: number; authErrors: number; sendSms: number; liveRefused: number }
  lastDecrypted: { deviceId: string; to: string; message: string; padLength: number } | null
  /** Every text handed to a phone. */
  sent: Array<{ deviceId: string; phoneNumber: string; text: string; encrypted: boolean; subscriptionId: number | null }>
  simulateIncoming(phoneId: string, from: string, text: string, opts?: { encrypted?: boolean }): unknown
  setPhoneOnline(phoneId: string, online: boolean): unknown
  setDashboardAccess(phoneId: string, allowed: boolean): unknown
  emitToUser(event: string, payload?: unknown): void
  disconnectAll(): void
  refuseLiveConnections(count: number): void
  setEndLiveSessions(on: boolean): void
  dropConnections(): void
  liveClients(): { connected: number; authenticated: number }
  setSendBehaviour(mode: 'normal' | 'no-answer' | 'refuse' | 'fail-delivery', message?: string): void
  issueAccessToken(opts?: { ttlSec?: number }): string | null
  reset(): void
}

export interface TestService {
  url: string
  apiBase: string
  socketUrl: string
  state: TestServiceState
  close(): Promise<void>
}

export interface TestServiceModule {
  startService(options?: Record<string, unknown>): Promise<TestService>
  /** Opens an envelope with a phone's private key (a node:crypto KeyObject). */
  openEnvelope(envelope: string, privateKey: unknown): { to: string; message: string; pad: string }
  demoPhoneKeys(): Promise<{ publicKey: string; privateKey: unknown }>
}

const serverPath = new URL('../../../testing/service/server.js', import.meta.url).href

export async function loadTestService(): Promise<TestServiceModule> {
  return (await import(/* @vite-ignore */ serverPath)) as TestServiceModule
}

/** Starts an instance on a free port of 127.0.0.1. */
export async function startTestService(options: Record<string, unknown> = {}): Promise<TestService> {
  const module = await loadTestService()
  return module.startService({ port: 0, ...options })
}

/** Signs the demo account in over HTTP and resolves with its access token. */
export async function signInDemo(service: TestService): Promise<string> {
  const answer = await fetch(`${service.apiBase}/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: service.state.demo.email, password: service.state.demo.password }),
  })
  if (!answer.ok) throw new Error(`demo sign-in failed with ${answer.status}`)
  const { accessToken } = (await answer.json()) as { accessToken: string }
  return accessToken
}
