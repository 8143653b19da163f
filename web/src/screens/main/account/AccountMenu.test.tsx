import { screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { queryKeys } from '../../../data/query-keys'
import { createQueryClient } from '../../../data/query-client'
import { ApiError } from '../../../shell/api-error'
import { dashboardUrl } from '../../../shell/build-settings'
import { installFakeShell, removeFakeShell, type FakeShell } from '../../../test/fake-shell'
import { AccountMenu } from './AccountMenu'
import { demoAccount, renderSignedIn, scriptedBackend } from '../../../test/test-harness'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({ 'plugin:opener|open_url': () => null, quit_app: () => null })
})
afterEach(() => {
  removeFakeShell()
})

const trigger = () => screen.getByRole('button', { name: 'Your account' })

async function openMenu() {
  const user = userEvent.setup()
  trigger().focus()
  await user.keyboard('{Enter}')
  return { user, menu: await screen.findByRole('menu') }
}

/** The heading block's lines: name, e-mail and, when there is one, the plan. */
function headingLines(menu: HTMLElement): string[] {
  const heading = menu.querySelector('[data-slot="dropdown-menu-label"]')
  return [...(heading?.children ?? [])].map((line) => line.textContent ?? '')
}

describe('account menu', () => {
  const email = 'dana@example.test'
  it.each([
    ['a full account', { ...demoAccount }, 'DD', ['Dana Demo', email, 'Plan: Pro']],
    ['a first name only', { email, firstName: 'dana', plan: 'pro' }, 'D', ['dana', email, 'Plan: Pro']],
    ['a last name only', { email, lastName: 'Demo', firstName: '', plan: 'pro' }, 'D', ['Demo', email, 'Plan: Pro']],
    ['no names', { email, firstName: '', lastName: '', plan: 'free' }, '?', [email, email, 'Plan: Free']],
    ['names that are not texts', { email, firstName: 42, lastName: null, plan: 'pro' }, '?', [email, email, 'Plan: Pro']],
    ['an unknown plan code', { ...demoAccount, plan: 'gold-2027' }, 'DD', ['Dana Demo', email, 'Plan: gold-2027']],
    ['a plan code in capitals', { ...demoAccount, plan: 'BUSINESS' }, 'DD', ['Dana Demo', email, 'Plan: Business']],
    ['no plan', { ...demoAccount, plan: undefined }, 'DD', ['Dana Demo', email]],
    ['an empty plan', { ...demoAccount, plan: '' }, 'DD', ['Dana Demo', email]],
    ['a name that starts outside the basic plane', { ...demoAccount, firstName: '𝒜lex' }, '𝒜D', ['𝒜lex Demo', email, 'Plan: Pro']],
    ['an answer that is no object', null, '?', ['', '']],
  ])('shows %s', async (_name, answer, initials, lines) => {
    const queryClient = createQueryClient()
    await renderSignedIn(<AccountMenu onSettings={() => {}} />, scriptedBackend({ me: () => answer }), queryClient)
    await waitFor(() => expect(queryClient.getQueryState(queryKeys.me())?.status).toBe('success'))
    expect(trigger()).toHaveTextContent(initials)
    const { menu } = await openMenu()
    expect(headingLines(menu)).toEqual(lines)
  })

  it.each([
    ['while the account loads', () => new Promise(() => {})],
    ['when the account fails to load', () => Promise.reject(new ApiError('Forbidden', 403))],
  ])('shows "?" and empty lines %s', async (_name, me) => {
    await renderSignedIn(<AccountMenu onSettings={() => {}} />, scriptedBackend({ me }))
    expect(trigger()).toHaveTextContent('?')
    const { menu } = await openMenu()
    expect(headingLines(menu)).toEqual(['', ''])
  })

  it('lists its items in order, inside the shell with Quit', async () => {
    await renderSignedIn(<AccountMenu onSettings={() => {}} />)
    const { menu } = await openMenu()
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      'Settings',
      'Open the dashboard',
      'Sign out',
      'Quit Corvantis',
    ])
  })

  it('opens Settings, the dashboard and quits, closing the menu each time', async () => {
    const onSettings = vi.fn()
    await renderSignedIn(<AccountMenu onSettings={onSettings} />)

    let { user } = await openMenu()
    await user.click(screen.getByRole('menuitem', { name: 'Settings' }))
    expect(onSettings).toHaveBeenCalledTimes(1)
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull())

    ;({ user } = await openMenu())
    await user.click(screen.getByRole('menuitem', { name: 'Open the dashboard' }))
    await waitFor(() => expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: dashboardUrl }]))
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull())

    ;({ user } = await openMenu())
    await user.click(screen.getByRole('menuitem', { name: 'Quit Corvantis' }))
    await waitFor(() => expect(shell.callsOf('quit_app')).toHaveLength(1))
  })

  it('signs out through the session, whatever the shell answers', async () => {
    const backend = scriptedBackend()
    backend.adapter.logout = async () => {
      backend.calls.push('logout')
      throw new ApiError('network', 0, 'NETWORK')
    }
    await renderSignedIn(<AccountMenu onSettings={() => {}} />, backend)
    const { user } = await openMenu()
    await user.click(screen.getByRole('menuitem', { name: 'Sign out' }))
    expect(await screen.findByText('signed-out')).toBeInTheDocument()
    expect(backend.calls).toContain('logout')
  })

  it('opens the dashboard and quits silently when the shell refuses', async () => {
    shell.on('plugin:opener|open_url', () => {
      throw 'no browser'
    })
    shell.on('quit_app', () => {
      throw 'refused'
    })
    await renderSignedIn(<AccountMenu onSettings={() => {}} />)
    let { user } = await openMenu()
    await user.click(screen.getByRole('menuitem', { name: 'Open the dashboard' }))
    ;({ user } = await openMenu())
    await user.click(screen.getByRole('menuitem', { name: 'Quit Corvantis' }))
    await waitFor(() => expect(shell.callsOf('quit_app')).toHaveLength(1))
    expect(trigger()).toBeInTheDocument()
  })
})
