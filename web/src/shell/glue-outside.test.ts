import { describe, expect, it, vi } from 'vitest'
import { installFakeShell } from '../test/fake-shell'
import * as glue from './glue'
import { inShell } from './bridge'
import { loadBackend, outsideShellMessage } from '../app/load-backend'

// No shell flag on this page: even a bridge object, should one exist, is not used.
describe('glue outside the shell', () => {
  it('is not in the shell', () => {
    expect(inShell).toBe(false)
  })

  it('answers the fixed fallbacks and calls nothing', async () => {
    const shell = installFakeShell()
    expect(await glue.isStoreBuild()).toBe(false)
    expect(await glue.getAutostart()).toBeNull()
    expect(await glue.getUpdateState()).toEqual({ enabled: false, ready: null })
    expect(await glue.checkForUpdate()).toEqual({ enabled: false, ready: null })
    await glue.notifyDesktop('t', 'b')
    await glue.setAutostart(true)
    await glue.setCloseToTray(true)
    await glue.setTrayLabels('a', 'b')
    await glue.quitApp()
    await glue.installUpdate()
    const stop = await glue.onUpdateReady(() => {})
    expect(() => stop()).not.toThrow()
    expect(shell.calls).toEqual([])
  })

  it('opens links in a new browsing context without an opener', async () => {
    const open = vi.spyOn(window, 'open').mockReturnValue(null)
    await glue.openExternal('http://127.0.0.1:47800/forgot-password')
    expect(open).toHaveBeenCalledWith('http://127.0.0.1:47800/forgot-password', '_blank', 'noopener')
  })

  it('refuses to load the backend, pointing developers elsewhere', async () => {
    await expect(loadBackend()).rejects.toThrow(outsideShellMessage)
    expect(outsideShellMessage.startsWith('This page runs inside the Corvantis desktop app.')).toBe(true)
  })
})
