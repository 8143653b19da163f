// Outside the desktop shell (a plain browser) there is no quitting, no start at login and no
// self-updating; the dashboard opens in a new browsing context.
import { screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { inShell } from '../../shell/bridge'
import { dashboardUrl } from '../../shell/build-settings'
import { MainLayout } from './MainLayout'
import { renderSignedIn } from '../../test/test-harness'

describe('main layout outside the shell', () => {
  it('offers no Quit, and opens the dashboard in a new browsing context', async () => {
    expect(inShell).toBe(false)
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    const user = userEvent.setup()
    await renderSignedIn(<MainLayout />)
    await user.click(screen.getByRole('button', { name: 'Your account' }))
    const menu = await screen.findByRole('menu')
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual([
      'Settings',
      'Open the dashboard',
      'Sign out',
    ])
    await user.click(within(menu).getByRole('menuitem', { name: 'Open the dashboard' }))
    expect(open).toHaveBeenCalledWith(dashboardUrl, '_blank', 'noopener')
  })

  it('shows Settings without start at login and without the update control', async () => {
    const user = userEvent.setup()
    await renderSignedIn(<MainLayout />)
    await user.click(screen.getByRole('button', { name: 'Settings' }))
    const dialog = await screen.findByRole('dialog', { name: 'Settings' })
    expect(within(dialog).queryByText('Start with the computer')).toBeNull()
    expect(within(dialog).getAllByRole('switch').map((control) => control.id)).toEqual([
      'settings-tray',
      'settings-notify',
      'settings-notify-text',
    ])
    const footer = within(dialog).getByText(/^Corvantis \d/).parentElement as HTMLElement
    expect(within(footer).queryAllByRole('button')).toHaveLength(0)
  })
})
