import { QueryClientProvider } from '@tanstack/react-query'
import { act, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createQueryClient } from '../data/query-client'
import { SessionProvider } from '../session/session'
import { createShellBackend } from '../shell/backend'
import type { BackendAdapter } from '../shell/backend-types'
import { installFakeShell, shellError, testServerInfo, type FakeShell } from '../test/fake-shell'
import { StartGate } from './StartGate'
import { deferred } from '../test/deferred'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

// The signed-in screens belong to their own chunk; here a stand-in records when it is fetched.
const layoutChunk = vi.hoisted(() => ({ fetched: false }))
vi.mock('./main/MainLayout', () => {
  layoutChunk.fetched = true
  return { MainLayout: () => <p>Main layout</p> }
})

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({
    server_info: () => testServerInfo,
    session_restore: () => 'signed-out',
  })
})

function renderGate(loadBackend: () => Promise<BackendAdapter> = () => Promise.resolve(createShellBackend(null))) {
  render(
    <QueryClientProvider client={createQueryClient()}>
      <SessionProvider loadBackend={loadBackend}>
        <StartGate />
      </SessionProvider>
    </QueryClientProvider>,
  )
}


describe('StartGate', () => {
  it('shows the logo and a still line while starting, and fetches the signed-in screens meanwhile', async () => {
    const restore = deferred<string>()
    shell.on('session_restore', () => restore.promise)
    renderGate()
    expect(screen.getByText('Opening Corvantis…')).toBeInTheDocument()
    expect(screen.getByText('Corvantis')).toBeInTheDocument()
    // Nothing on this screen animates: an endless animation repaints the window all the time.
    expect(document.querySelector('[class*="animate-"]')).toBeNull()
    await waitFor(() => expect(layoutChunk.fetched).toBe(true))

    await act(async () => restore.resolve('signed-in'))
    expect(await screen.findByText('Main layout')).toBeInTheDocument()
  })

  it.each([
    ['a sign-in that is gone', 'signed-out', 'Sign in to Corvantis'],
    ['a kept sign-in', 'signed-in', 'Main layout'],
  ])('shows the screen for %s', async (_case, answer, text) => {
    shell.on('session_restore', () => answer)
    renderGate()
    expect(await screen.findByText(text)).toBeInTheDocument()
  })

  it('shows the unreachable screen, and its button starts a fresh attempt', async () => {
    const user = userEvent.setup()
    shell.on('session_restore', () => {
      throw shellError(0, 'Could not connect', 'NETWORK')
    })
    renderGate()
    expect(await screen.findByText("Can't reach Corvantis right now")).toBeInTheDocument()
    expect(screen.getByText(/You're still signed in/)).toBeInTheDocument()

    shell.on('session_restore', () => 'signed-in')
    await user.click(screen.getByRole('button', { name: 'Try again' }))
    expect(await screen.findByText('Main layout')).toBeInTheDocument()
    expect(shell.callsOf('session_restore')).toHaveLength(2)
  })

  it.each([
    [
      'the server facts fail',
      () => {
        shell.on('server_info', () => {
          throw 'the app context has no API base'
        })
        return () => Promise.resolve(createShellBackend(null))
      },
      'the app context has no API base',
    ],
    [
      'the backend cannot be loaded',
      () => () => Promise.reject(new Error('Importing a module script failed.')),
      'Importing a module script failed.',
    ],
  ])('shows the broken screen with its problem text when %s', async (_case, arrange, problem) => {
    renderGate(arrange())
    expect(await screen.findByText("Corvantis couldn't start")).toBeInTheDocument()
    expect(screen.getByText(problem)).toBeInTheDocument()
    expect(screen.queryByRole('button')).not.toBeInTheDocument()
    expect(shell.callsOf('session_restore')).toHaveLength(0)
  })
})
