import { QueryClientProvider } from '@tanstack/react-query'
import { act, render, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import i18next from 'i18next'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createQueryClient } from '../data/query-client'
import { SessionProvider } from '../session/session'
import { createShellBackend } from '../shell/backend'
import { dashboardUrl } from '../shell/build-settings'
import { getPrefs, updatePrefs } from '../state/prefs'
import { installFakeShell, shellError, testServerInfo, type FakeShell, type Handler } from '../test/fake-shell'
import { LoginScreen } from './LoginScreen'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

let shell: FakeShell
beforeEach(() => {
  updatePrefs({ lastEmail: '' })
  shell = installFakeShell({
    server_info: () => testServerInfo,
    session_restore: () => 'signed-out',
    session_login: () => null,
    'plugin:opener|open_url': () => null,
  })
})
afterEach(async () => {
  await i18next.changeLanguage('en')
})

// The screen alone, under a real session: after a sign-in nothing replaces it, so what it
// shows afterwards can be seen.
async function renderLogin(server = testServerInfo) {
  shell.on('server_info', () => server)
  const user = userEvent.setup()
  render(
    <QueryClientProvider client={createQueryClient()}>
      <SessionProvider loadBackend={() => Promise.resolve(createShellBackend(null))}>
        <LoginScreen />
      </SessionProvider>
    </QueryClientProvider>,
  )
  // The session has its backend once the restore has been asked.
  await waitFor(() => expect(shell.callsOf('session_restore')).toHaveLength(1))
  await act(async () => {})
  return user
}

const emailField = () => screen.getByLabelText('Email') as HTMLInputElement
const passwordField = () => screen.getByLabelText('Password') as HTMLInputElement

async function signIn(user: ReturnType<typeof userEvent.setup>, email: string, password: string) {
  await user.clear(emailField())
  await user.type(emailField(), email)
  await user.type(passwordField(), password)
  await user.click(screen.getByRole('button', { name: 'Sign in' }))
}

describe('LoginScreen', () => {
  it('opens with the focus in the e-mail field, filled with the last e-mail', async () => {
    updatePrefs({ lastEmail: 'ana@example.test' })
    await renderLogin()
    expect(emailField()).toHaveValue('ana@example.test')
    expect(emailField()).toHaveFocus()
    expect(passwordField()).toHaveValue('')
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
  })

  // The web view itself strips ASCII white space from an e-mail field; this pins the result.
  it('sends the e-mail trimmed and the password as typed, remembers the e-mail and stays busy', async () => {
    const user = await renderLogin()
    await signIn(user, '  ana@example.test ', ' secret words ')
    await waitFor(() => expect(getPrefs().lastEmail).toBe('ana@example.test'))
    expect(shell.callsOf('session_login')).toEqual([
      { lang: 'en', email: 'ana@example.test', password: ' secret words ' },
    ])
    // The gate replaces the screen after a sign-in; until then the button stays busy.
    expect(screen.getByRole('button', { name: 'Opening your account…' })).toBeDisabled()
  })

  it('signs in from the keyboard alone: e-mail, Tab, password, Enter; the link comes after the password', async () => {
    const user = await renderLogin()
    await user.keyboard('ana@example.test')
    await user.tab()
    expect(passwordField()).toHaveFocus()
    await user.keyboard('secret{Enter}')
    await waitFor(() =>
      expect(shell.callsOf('session_login')).toEqual([{ lang: 'en', email: 'ana@example.test', password: 'secret' }]),
    )
    expect(shell.callsOf('plugin:opener|open_url')).toHaveLength(0)
    // The whole Tab order of the form: the link to reset a password follows its field.
    passwordField().focus()
    await user.tab()
    expect(screen.getByRole('button', { name: 'Forgot your password?' })).toHaveFocus()
  })

  it.each<[string, Handler, string]>([
    [
      'a 429 answer, whatever its message',
      () => {
        throw shellError(429, 'Too many sign-in attempts. Try again later.', 'TOO_MANY_ATTEMPTS')
      },
      'Too many attempts. Wait a minute and try again.',
    ],
    [
      'no answer from the service',
      () => {
        throw shellError(0, 'Could not connect to the server', 'NETWORK')
      },
      "Couldn't connect. Check your internet and try again.",
    ],
    [
      'a failure that is no error object',
      () => {
        throw 'the bridge went away'
      },
      "Couldn't connect. Check your internet and try again.",
    ],
    [
      'a refused sign-in',
      () => {
        throw shellError(401, 'Invalid email or password.', 'INVALID_CREDENTIALS')
      },
      'Invalid email or password.',
    ],
  ])('shows the right error for %s, keeps what was typed and can be sent again', async (_case, login, text) => {
    shell.on('session_login', login)
    const user = await renderLogin()
    await signIn(user, 'ana@example.test', 'wrong')
    expect(await screen.findByRole('alert')).toHaveTextContent(text)
    expect(screen.getByRole('button', { name: 'Sign in' })).toBeEnabled()
    expect(emailField()).toHaveValue('ana@example.test')
    expect(passwordField()).toHaveValue('wrong')
    expect(getPrefs().lastEmail).toBe('')

    // The next attempt clears the error while it runs.
    let answer!: () => void
    shell.on('session_login', () => new Promise<null>((resolve) => (answer = () => resolve(null))))
    await user.click(screen.getByRole('button', { name: 'Sign in' }))
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
    await act(async () => answer())
  })

  it('keeps an error in the language it was shown in, while the screen follows a language switch', async () => {
    shell.on('session_login', () => {
      throw shellError(429, 'slow down')
    })
    const user = await renderLogin()
    await signIn(user, 'ana@example.test', 'pw')
    await screen.findByRole('alert')
    await user.selectOptions(screen.getByRole('combobox', { name: 'Language' }), 'Română')
    expect(await screen.findByRole('heading', { name: 'Conectează-te la Corvantis' })).toBeInTheDocument()
    expect(screen.getByRole('alert')).toHaveTextContent('Too many attempts. Wait a minute and try again.')
    expect(i18next.language).toBe('ro')
  })

  it('lists the languages in their own names, in a native list', async () => {
    await renderLogin()
    const list = screen.getByRole('combobox', { name: 'Language' })
    expect(list.tagName).toBe('SELECT')
    expect([...(list as HTMLSelectElement).options].map((option) => [option.value, option.text])).toEqual([
      ['en', 'English'],
      ['ro', 'Română'],
    ])
    expect(list).toHaveValue('en')
  })

  it.each([
    ['Forgot your password?', '/forgot-password'],
    ['Create one, free', '/register'],
  ])('opens %s in the browser', async (name, path) => {
    const user = await renderLogin()
    await user.click(screen.getByRole('button', { name }))
    await waitFor(() => expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: dashboardUrl + path }]))
    // Neither button submits the form.
    expect(shell.callsOf('session_login')).toHaveLength(0)
  })

  it.each([
    [false, true],
    [true, false],
  ])('with isProduction %s the test-server notice shows: %s', async (isProduction, shown) => {
    await renderLogin({ ...testServerInfo, isProduction })
    await act(async () => {})
    const notice = screen.queryByText(`Test server: ${testServerInfo.apiBase}`)
    if (shown) expect(notice).toBeInTheDocument()
    else expect(notice).not.toBeInTheDocument()
  })
})
