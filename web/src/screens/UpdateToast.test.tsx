import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import i18next from 'i18next'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { ThemeProvider } from '../state/theme'
import { installFakeShell, type FakeShell } from '../test/fake-shell'
import { AppToaster } from './AppToaster'
import { UpdateToast } from './UpdateToast'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

let shell: FakeShell
let ready: string | null
let nextEventId: number

beforeEach(() => {
  ready = null
  nextEventId = 1
  shell = installFakeShell({
    update_state: () => ({ enabled: true, ready }),
    update_install: () => null,
    'plugin:event|listen': () => nextEventId++,
    'plugin:event|unlisten': () => null,
  })
})

// The language is set back before each test, not after it: the shared clean-up takes the page
// down only once its closing toasts have left, and a file's own after-hook runs before it.
beforeEach(async () => {
  await i18next.changeLanguage('en')
})

/** Sends the shell's `update-ready` event to every handler the page registered for it. */
function announce(version: string) {
  act(() => {
    for (const args of shell.callsOf('plugin:event|listen')) {
      shell.deliver(args.handler as number, { event: 'update-ready', id: 1, payload: version })
    }
  })
}

function renderOffer() {
  return render(
    <ThemeProvider>
      <UpdateToast />
      <AppToaster />
    </ThemeProvider>,
  )
}

// Clicks go through fireEvent: the toast library captures the pointer on pointerdown, which
// jsdom does not implement.
const toasts = () => document.querySelectorAll('[data-sonner-toast]')

describe('UpdateToast', () => {
  it('offers an update that is already downloaded when the page starts', async () => {
    ready = '1.1.0'
    renderOffer()
    // The first toast waits for the toast library's chunk to load.
    const title = await screen.findByText('Corvantis 1.1.0 is ready', undefined, { timeout: 5000 })
    const offer = title.closest('[data-sonner-toast]') as HTMLElement
    expect(within(offer).getByText('Restart to start using it. It takes a few seconds.')).toBeInTheDocument()
    expect(within(offer).getByRole('button', { name: 'Restart' })).toBeInTheDocument()
  })

  it('keeps one toast, with the later version, when two updates are announced', async () => {
    renderOffer()
    await waitFor(() => expect(shell.callsOf('plugin:event|listen')).toHaveLength(1))
    announce('1.1.0')
    announce('1.2.0')
    expect(await screen.findByText('Corvantis 1.2.0 is ready')).toBeInTheDocument()
    expect(screen.queryByText('Corvantis 1.1.0 is ready')).not.toBeInTheDocument()
    expect(toasts()).toHaveLength(1)
  })

  it('comes back in the new language after the user closed it', async () => {
    ready = '1.1.0'
    renderOffer()
    await screen.findByText('Corvantis 1.1.0 is ready')
    fireEvent.click(screen.getByRole('button', { name: 'Close toast' }))
    await waitFor(() => expect(screen.queryByText('Corvantis 1.1.0 is ready')).not.toBeInTheDocument())

    await act(async () => {
      await i18next.changeLanguage('ro')
    })
    expect(await screen.findByText('Corvantis 1.1.0 e gata')).toBeInTheDocument()
    // The run of the earlier language ended its subscription; only the current one listens.
    await waitFor(() => expect(shell.callsOf('plugin:event|unlisten')).toHaveLength(1))
  })

  it('installs from its action, and reports a failed install', async () => {
    ready = '1.1.0'
    shell.on('update_install', () => {
      throw 'the installer could not be started'
    })
    renderOffer()
    await screen.findByText('Corvantis 1.1.0 is ready')
    fireEvent.click(screen.getByRole('button', { name: 'Restart' }))
    expect(shell.callsOf('update_install')).toHaveLength(1)
    expect(await screen.findByText(/The update couldn't be installed/)).toBeInTheDocument()
  })

  it('ends a subscription that arrives after it has left', async () => {
    let answer!: (id: number) => void
    shell.on('plugin:event|listen', () => new Promise<number>((resolve) => (answer = resolve)))
    const { unmount } = renderOffer()
    await waitFor(() => expect(shell.callsOf('plugin:event|listen')).toHaveLength(1))
    unmount()
    await act(async () => {
      answer(7)
    })
    await waitFor(() => expect(shell.callsOf('plugin:event|unlisten')).toEqual([{ event: 'update-ready', eventId: 7 }]))
  })

  it('stays silent when the update state or the subscription fails', async () => {
    shell.on('update_state', () => {
      throw 'no update state'
    })
    shell.on('plugin:event|listen', () => {
      throw 'no events'
    })
    renderOffer()
    await waitFor(() => expect(shell.callsOf('plugin:event|listen')).toHaveLength(1))
    await act(async () => {})
    expect(toasts()).toHaveLength(0)
  })
})
