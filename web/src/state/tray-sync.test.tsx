import { act, render } from '@testing-library/react'
import i18next from 'i18next'
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { flushPromises, installFakeShell, type FakeShell } from '../test/fake-shell'
import { updatePrefs } from './prefs'
import { TraySync } from './tray-sync'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({
    tray_labels: () => {
      throw 'the tray is gone'
    },
    set_close_to_tray: () => null,
  })
})
afterEach(async () => {
  await i18next.changeLanguage('en')
})

it('pushes the tray labels and the close rule at start and on each change, ignoring failures', async () => {
  const view = render(<TraySync />)
  await act(flushPromises)
  expect(shell.callsOf('tray_labels')).toEqual([{ open: 'Open Corvantis', quit: 'Quit' }])
  expect(shell.callsOf('set_close_to_tray')).toEqual([{ enabled: true }])

  await act(() => i18next.changeLanguage('ro'))
  expect(shell.callsOf('tray_labels')).toEqual([
    { open: 'Open Corvantis', quit: 'Quit' },
    { open: 'Deschide Corvantis', quit: 'Închide' },
  ])

  act(() => updatePrefs({ closeToTray: false }))
  act(() => updatePrefs({ lastEmail: 'ana@example.com' }))
  expect(shell.callsOf('set_close_to_tray')).toEqual([{ enabled: true }, { enabled: false }])
  view.unmount()
})
