// Renders a signed-in screen inside the page's real providers (theme, data cache, session, live
// connection, toast host) over a scripted backend adapter, for the component tests of this folder.

import { QueryClientProvider } from '@tanstack/react-query'
import { act, render, screen } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, beforeEach } from 'vitest'
import { createQueryClient } from '../data/query-client'
import { Toaster } from '../kit/toaster'
import { TooltipProvider } from '../kit/tooltip'
import { LiveProvider } from '../live/provider'
import { SessionProvider, useSession } from '../session/session'
import { ApiError } from '../shell/api-error'
import type { BackendAdapter } from '../shell/backend-types'
import type { LiveCallbacks } from '../shell/live-types'
import type { ServerInfo } from '../shell/types'
import { installFakeShell, removeFakeShell, testServerInfo } from './fake-shell'
import { ThemeProvider } from '../state/theme'

export const demoAccount = {
  id: 'user-demo',
  email: 'dana@example.test',
  firstName: 'Dana',
  lastName: 'Demo',
  plan: 'pro',
}

/**
 * Puts a fake shell in place before each test of the calling file and takes it away after, for
 * tests of the whole layout. It answers what Settings asks when it opens: start at login is off,
 * and updates are on with none ready.
 */
export function installLayoutShellForEachTest() {
  beforeEach(() => {
    installFakeShell({
      'plugin:autostart|is_enabled': () => false,
      update_state: () => ({ enabled: true, ready: null }),
    })
  })
  afterEach(() => {
    removeFakeShell()
  })
}

export interface ScriptedBackend {
  adapter: BackendAdapter
  /** The live connection's callbacks once the provider has opened it. */
  live: { callbacks: LiveCallbacks | null }
  /** Names of the adapter's calls, in order. */
  calls: string[]
}

export function scriptedBackend({
  me = () => demoAccount,
  server = testServerInfo,
}: {
  /** The answer of GET /auth/me; a throw fails the request. */
  me?: () => unknown
  server?: ServerInfo
} = {}): ScriptedBackend {
  const live: ScriptedBackend['live'] = { callbacks: null }
  const calls: string[] = []
  const adapter: BackendAdapter = {
    kind: 'shell',
    serverInfo: async () => server,
    login: async () => {
      calls.push('login')
    },
    restore: async () => 'signed-in',
    request: async <T,>(method: string, path: string) => {
      calls.push(`${method} ${path}`)
      if (path === '/auth/me') return (await me()) as T
      throw new ApiError('Not found', 404, 'NOT_FOUND')
    },
    logout: async () => {
      calls.push('logout')
    },
    connectLive(callbacks) {
      live.callbacks = callbacks
      return {
        send: () => Promise.reject(new Error('not connected')),
        close: () => {
          live.callbacks = null
        },
      }
    },
  }
  return { adapter, live, calls }
}

function WhenSignedIn({ children }: { children: ReactNode }) {
  const { status } = useSession()
  if (status !== 'signed-in') return <p>{status}</p>
  return (
    <>
      {children}
      <span data-testid="signed-in" hidden />
    </>
  )
}

/** Renders `ui` once the session is signed in; resolves when it shows. */
export async function renderSignedIn(
  ui: ReactNode,
  backend: ScriptedBackend = scriptedBackend(),
  queryClient = createQueryClient(),
) {
  const result = render(
    <ThemeProvider>
      <QueryClientProvider client={queryClient}>
        <TooltipProvider>
          <SessionProvider loadBackend={async () => backend.adapter}>
            <LiveProvider>
              <WhenSignedIn>{ui}</WhenSignedIn>
              <Toaster />
            </LiveProvider>
          </SessionProvider>
        </TooltipProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  )
  await screen.findByTestId('signed-in')
  // Let the first answers (the account, the live connection's start) land before the test acts.
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
  return { ...result, backend, queryClient }
}
