import { act, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import i18next from 'i18next'
import { useState } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defaultPrefs, getPrefs, updatePrefs } from '../../../state/prefs'
import { installFakeShell, removeFakeShell, testServerInfo, type FakeShell } from '../../../test/fake-shell'
import { SettingsDialog } from './SettingsDialog'
import { renderSignedIn, scriptedBackend } from '../../../test/test-harness'
import { deferred } from '../../../test/deferred'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})


function Host() {
  const [open, setOpen] = useState(false)
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open settings
      </button>
      <SettingsDialog open={open} onOpenChange={setOpen} />
    </>
  )
}

let shell: FakeShell
let user: ReturnType<typeof userEvent.setup>
beforeEach(() => {
  user = userEvent.setup()
  shell = installFakeShell({
    'plugin:autostart|is_enabled': () => false,
    'plugin:autostart|enable': () => null,
    'plugin:autostart|disable': () => null,
    update_state: () => ({ enabled: true, ready: null }),
    update_check: () => ({ enabled: true, ready: null }),
    update_install: () => null,
  })
})
afterEach(async () => {
  removeFakeShell()
  act(() => updatePrefs({ ...defaultPrefs }))
  localStorage.clear()
  document.documentElement.classList.remove('dark')
  await act(() => i18next.changeLanguage('en'))
})

async function openSettings() {
  await user.click(screen.getByRole('button', { name: 'open settings' }))
  const dialog = await screen.findByRole('dialog', { name: 'Settings' })
  // Let the shell's answers to the opening land (the facility modules load on first use).
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
  return dialog
}

async function closeSettings() {
  await user.keyboard('{Escape}')
  await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())
}

const startAtLogin = () => screen.queryByRole('switch', { name: 'Start with the computer' })
const showsText = () => screen.getByRole('switch', { name: 'Show the text in the notification' })
const footer = (dialog: HTMLElement) => within(dialog).getByText(/^Corvantis \d/).parentElement as HTMLElement

describe('Settings', () => {
  it('holds its rows in order and names each control by its row', async () => {
    await renderSignedIn(<Host />)
    const dialog = await openSettings()
    expect(within(dialog).getByRole('radiogroup', { name: 'Language' })).toBeInTheDocument()
    expect(within(dialog).getByRole('radiogroup', { name: 'Appearance' })).toBeInTheDocument()
    expect(within(dialog).getAllByRole('switch').map((control) => control.id)).toEqual([
      'settings-autostart',
      'settings-tray',
      'settings-notify',
      'settings-notify-text',
    ])
    expect(within(dialog).getByText('dana@example.test')).toBeInTheDocument()
    expect(within(dialog).getByText('Plan: Pro')).toBeInTheDocument()
    expect(within(dialog).getByRole('radio', { name: 'Română' })).toBeInTheDocument()
  })

  it.each([
    ['a test server', { isProduction: false }, 'Corvantis 1.0.0 · Test server: http://127.0.0.1:47800/_api'],
    ['the production server', { isProduction: true }, 'Corvantis 1.0.0'],
    ['another version', { isProduction: true, version: '1.4.2' }, 'Corvantis 1.4.2'],
  ])('names the version and, for %s, the server in its footer', async (_name, facts, line) => {
    await renderSignedIn(<Host />, scriptedBackend({ server: { ...testServerInfo, ...facts } }))
    const dialog = await openSettings()
    expect(within(dialog).getByText(/^Corvantis \d/).textContent).toBe(line)
  })

  describe('start at login', () => {
    it.each([
      ['on', () => true, { checked: true, disabled: false }],
      ['off', () => false, { checked: false, disabled: false }],
      ['unknown because the shell failed', () => Promise.reject('no autostart'), { checked: false, disabled: true }],
    ])('shows a switch that is %s', async (_name, isEnabled, expected) => {
      shell.on('plugin:autostart|is_enabled', isEnabled)
      await renderSignedIn(<Host />)
      await openSettings()
      await waitFor(() => expect(shell.callsOf('plugin:autostart|is_enabled')).toHaveLength(1))
      await act(async () => {})
      expect({ checked: startAtLogin()?.getAttribute('aria-checked') === 'true', disabled: startAtLogin()?.hasAttribute('disabled') }).toEqual(expected)
    })

    it('shows only its explanation in the packaged build', async () => {
      await renderSignedIn(<Host />, scriptedBackend({ server: { ...testServerInfo, store: true } }))
      const dialog = await openSettings()
      expect(within(dialog).getByText('Start with the computer')).toBeInTheDocument()
      expect(within(dialog).getByText(/turn this on in Windows Settings/)).toBeInTheDocument()
      expect(startAtLogin()).toBeNull()
      expect(within(dialog).queryByText('Corvantis starts in the tray, ready for new texts.')).toBeNull()
    })

    it('turns on through the shell, and stays off with an error toast when the shell refuses', async () => {
      await renderSignedIn(<Host />)
      await openSettings()
      await waitFor(() => expect(startAtLogin()).toBeEnabled())

      shell.on('plugin:autostart|enable', () => {
        throw 'cannot write the entry'
      })
      await user.click(startAtLogin()!)
      expect(await screen.findByText("The setting couldn't be changed.")).toBeInTheDocument()
      expect(startAtLogin()).not.toBeChecked()

      shell.on('plugin:autostart|enable', () => null)
      await user.click(startAtLogin()!)
      await waitFor(() => expect(startAtLogin()).toBeChecked())
      expect(shell.callsOf('plugin:autostart|enable')).toHaveLength(2)
    })
  })

  it('asks the shell at every opening and keeps the last answers on screen until the new ones come', async () => {
    shell.on('plugin:autostart|is_enabled', () => true)
    shell.on('update_state', () => ({ enabled: true, ready: '1.1.0' }))
    await renderSignedIn(<Host />)
    await openSettings()
    await waitFor(() => expect(startAtLogin()).toBeChecked())
    expect(screen.getByRole('button', { name: 'Restart to update to 1.1.0' })).toBeInTheDocument()
    await closeSettings()

    const autostart = deferred<boolean>()
    const updates = deferred<unknown>()
    shell.on('plugin:autostart|is_enabled', () => autostart.promise)
    shell.on('update_state', () => updates.promise)
    await openSettings()
    expect(shell.callsOf('plugin:autostart|is_enabled')).toHaveLength(2)
    expect(shell.callsOf('update_state')).toHaveLength(2)
    expect(startAtLogin()).toBeChecked()
    expect(screen.getByRole('button', { name: 'Restart to update to 1.1.0' })).toBeInTheDocument()

    await act(async () => {
      autostart.resolve(false)
      updates.resolve({ enabled: true, ready: null })
    })
    expect(startAtLogin()).not.toBeChecked()
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeInTheDocument()
  })

  it('drops an answer that arrives after a later opening asked again', async () => {
    const first = deferred<boolean>()
    shell.on('plugin:autostart|is_enabled', () => first.promise)
    await renderSignedIn(<Host />)
    await openSettings()
    await closeSettings()
    shell.on('plugin:autostart|is_enabled', () => true)
    await openSettings()
    await waitFor(() => expect(startAtLogin()).toBeChecked())
    await act(async () => first.resolve(false))
    expect(startAtLogin()).toBeChecked()
  })

  describe('notifications', () => {
    it.each([
      [{ notify: true, notifyShowsText: true }, { checked: true, disabled: false }],
      [{ notify: true, notifyShowsText: false }, { checked: false, disabled: false }],
      [{ notify: false, notifyShowsText: true }, { checked: false, disabled: true }],
      [{ notify: false, notifyShowsText: false }, { checked: false, disabled: true }],
    ])('with %o the "show the text" switch is %o', async (stored, expected) => {
      updatePrefs(stored)
      await renderSignedIn(<Host />)
      await openSettings()
      expect(screen.getByRole('switch', { name: 'Notifications' })).toHaveAttribute('aria-checked', String(stored.notify))
      expect({ checked: showsText().getAttribute('aria-checked') === 'true', disabled: showsText().hasAttribute('disabled') }).toEqual(expected)
    })

    it('shows the stored "show the text" again when notifications come back on', async () => {
      updatePrefs({ notify: true, notifyShowsText: true })
      await renderSignedIn(<Host />)
      await openSettings()
      const notify = screen.getByRole('switch', { name: 'Notifications' })
      await user.click(notify)
      expect(getPrefs()).toMatchObject({ notify: false, notifyShowsText: true })
      expect(showsText()).not.toBeChecked()
      expect(showsText()).toBeDisabled()
      await user.click(notify)
      expect(showsText()).toBeChecked()
      await user.click(showsText())
      expect(getPrefs()).toMatchObject({ notify: true, notifyShowsText: false })
      expect(JSON.parse(localStorage.getItem('corvantis-prefs') ?? '{}')).toMatchObject({ notifyShowsText: false })
    })

    it('stores close-to-tray', async () => {
      await renderSignedIn(<Host />)
      await openSettings()
      const tray = screen.getByRole('switch', { name: 'Keep running in the tray' })
      expect(tray).toBeChecked()
      await user.click(tray)
      expect(tray).not.toBeChecked()
      expect(getPrefs().closeToTray).toBe(false)
    })
  })

  describe('updates', () => {
    it.each([
      ['finds nothing', () => ({ enabled: true, ready: null }), { restart: null, upToDate: true, toast: null }],
      ['finds a version', () => ({ enabled: true, ready: '1.2.0' }), { restart: 'Restart to update to 1.2.0', upToDate: false, toast: null }],
      ['fails', () => Promise.reject('feed unreachable'), { restart: null, upToDate: false, toast: "Couldn't check for updates. Try again later." }],
      ['answers something else', () => 'odd', { restart: null, upToDate: false, toast: "Couldn't check for updates. Try again later." }],
    ])('a check that %s', async (_name, check, expected) => {
      const answer = deferred<void>()
      shell.on('update_check', async () => {
        await answer.promise
        return check()
      })
      await renderSignedIn(<Host />)
      const dialog = await openSettings()
      await user.click(await within(dialog).findByRole('button', { name: 'Check for updates' }))
      expect(within(dialog).getByRole('button', { name: 'Checking…' })).toBeDisabled()
      await act(async () => answer.resolve())

      if (expected.toast) expect(await screen.findByText(expected.toast)).toBeInTheDocument()
      const restart = within(dialog).queryByRole('button', { name: /^Restart to update/ })
      expect(restart?.textContent ?? null).toBe(expected.restart)
      expect(within(dialog).queryByText('You have the latest version.') !== null).toBe(expected.upToDate)
      if (expected.restart === null) expect(within(dialog).getByRole('button', { name: 'Check for updates' })).toBeEnabled()
    })

    it('forgets "up to date" when Settings opens again', async () => {
      await renderSignedIn(<Host />)
      let dialog = await openSettings()
      await user.click(await within(dialog).findByRole('button', { name: 'Check for updates' }))
      expect(await within(dialog).findByText('You have the latest version.')).toBeInTheDocument()
      await closeSettings()
      dialog = await openSettings()
      expect(within(dialog).queryByText('You have the latest version.')).toBeNull()
    })

    it('offers no control when self-updating is off or the state is unknown', async () => {
      shell.on('update_state', () => ({ enabled: false, ready: null }))
      await renderSignedIn(<Host />)
      let dialog = await openSettings()
      await waitFor(() => expect(shell.callsOf('update_state')).toHaveLength(1))
      await act(async () => {})
      expect(footer(dialog).querySelectorAll('button')).toHaveLength(0)
      await closeSettings()

      shell.on('update_state', () => ({ enabled: true, ready: '1.1.0' }))
      dialog = await openSettings()
      expect(footer(dialog).querySelectorAll('button')).toHaveLength(1)
      await closeSettings()

      shell.on('update_state', () => Promise.reject('no state'))
      dialog = await openSettings()
      expect(shell.callsOf('update_state')).toHaveLength(3)
      expect(footer(dialog).querySelectorAll('button')).toHaveLength(0)
    })

    it('installs a ready update, and says so when the install fails', async () => {
      shell.on('update_state', () => ({ enabled: true, ready: '1.1.0' }))
      shell.on('update_install', () => {
        throw 'the installer did not start'
      })
      await renderSignedIn(<Host />)
      const dialog = await openSettings()
      await user.click(await within(dialog).findByRole('button', { name: 'Restart to update to 1.1.0' }))
      expect(await screen.findByText(/The update couldn't be installed/)).toBeInTheDocument()
      expect(shell.callsOf('update_install')).toHaveLength(1)
    })
  })

  it('switches language and theme at once, and a press on the chosen option applies it again', async () => {
    await renderSignedIn(<Host />)
    let dialog = await openSettings()
    await user.click(within(dialog).getByRole('radio', { name: 'Română' }))
    dialog = await screen.findByRole('dialog', { name: 'Setări' })
    expect(document.documentElement.lang).toBe('ro')
    expect(localStorage.getItem('corvantis-language')).toBe('ro')
    expect(within(dialog).getByRole('radio', { name: 'Română' })).toHaveAttribute('aria-checked', 'true')
    // The language names stay in their own words.
    expect(within(dialog).getByRole('radio', { name: 'English' })).toBeInTheDocument()

    const dark = within(dialog).getAllByRole('radio').find((radio) => radio.textContent === i18next.t('settings.dark'))!
    await user.click(dark)
    expect(document.documentElement).toHaveClass('dark')
    expect(localStorage.getItem('corvantis-theme')).toBe('dark')
    expect(dark).toHaveAttribute('aria-checked', 'true')

    localStorage.removeItem('corvantis-theme')
    await user.click(dark)
    expect(localStorage.getItem('corvantis-theme')).toBe('dark')
  })
})
