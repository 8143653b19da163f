import i18next from 'i18next'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, installFakeShell, shellError, testServerInfo, type FakeShell } from '../test/fake-shell'
import { nth } from '../test/nth'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

// The glue keeps `server_info` for the page's life, so each test loads it afresh.
async function loadGlue() {
  vi.resetModules()
  return import('./glue')
}

function stubNotificationPermission(permission: string | undefined) {
  if (permission === undefined) vi.stubGlobal('Notification', undefined)
  else vi.stubGlobal('Notification', { permission })
}

let shell: FakeShell
beforeEach(() => {
  shell = installFakeShell({
    server_info: () => testServerInfo,
    store_notify: () => null,
    'plugin:notification|is_permission_granted': () => true,
    'plugin:notification|request_permission': () => 'granted',
    'plugin:notification|notify': () => null,
  })
})
afterEach(() => {
  vi.unstubAllGlobals()
})

describe('callCommand', () => {
  afterEach(async () => {
    await i18next.changeLanguage('en')
  })

  it('sends lang first, following the interface language', async () => {
    const { callCommand } = await import('./command')
    shell.on('api_request', () => ({ ok: true }))
    await callCommand('api_request', { method: 'GET', path: '/auth/me', body: null })
    await i18next.changeLanguage('ro')
    await callCommand('api_request', { method: 'GET', path: '/devices', body: null })
    const calls = shell.callsOf('api_request')
    const [first, second] = [nth(calls, 0), nth(calls, 1)]
    expect(Object.keys(first)).toEqual(['lang', 'method', 'path', 'body'])
    expect(first.lang).toBe('en')
    expect(second.lang).toBe('ro')
  })

  it('throws every failure as an ApiError', async () => {
    const { callCommand } = await import('./command')
    const { ApiError } = await import('./api-error')
    shell.on('session_token', () => {
      throw shellError(401, 'signed-out', 'SIGNED_OUT')
    })
    shell.on('session_restore', () => {
      throw 'invalid args `lang` for command `session_restore`: missing'
    })
    await expect(callCommand('session_token', { force: false })).rejects.toMatchObject({
      status: 401,
      signedOut: true,
    })
    const refusal = await callCommand('session_restore').catch((error) => error)
    expect(refusal).toBeInstanceOf(ApiError)
    expect(refusal).toMatchObject({ status: 0, code: 'LOCAL' })
  })
})

describe('glue inside the shell', () => {
  it('asks server_info once for isStoreBuild, however many callers wait', async () => {
    const glue = await loadGlue()
    const answers = await Promise.all([glue.isStoreBuild(), glue.isStoreBuild(), glue.isStoreBuild()])
    expect(answers).toEqual([false, false, false])
    expect(shell.callsOf('server_info')).toHaveLength(1)
  })

  it('counts a failed server_info as not a store build', async () => {
    shell.on('server_info', () => {
      throw 'no state'
    })
    const glue = await loadGlue()
    expect(await glue.isStoreBuild()).toBe(false)
  })

  it('notifies through store_notify in the store build and never asks for permission', async () => {
    shell.on('server_info', () => ({ ...testServerInfo, store: true }))
    const glue = await loadGlue()
    await glue.notifyDesktop('+40700000000', 'Hello')
    expect(shell.callsOf('store_notify')).toEqual([{ title: '+40700000000', body: 'Hello' }])
    expect(shell.calls.filter((call) => call.cmd.startsWith('plugin:notification'))).toEqual([])
  })

  it.each([
    // web view permission, shell's answer, request answer → shown, commands asked
    ['default', true, 'granted', true, ['is_permission_granted', 'notify']],
    ['default', null, 'granted', true, ['is_permission_granted', 'request_permission', 'notify']],
    ['default', false, 'denied', false, ['is_permission_granted', 'request_permission']],
    ['granted', false, 'denied', true, ['notify']],
    ['denied', true, 'default', false, ['request_permission']],
    [undefined, false, 'granted', true, ['is_permission_granted', 'request_permission', 'notify']],
  ] as const)(
    'with the web view permission %s and the shell answering %s, requesting gives %s: shown %s',
    async (permission, granted, requested, shown, asked) => {
      stubNotificationPermission(permission)
      shell.on('plugin:notification|is_permission_granted', () => granted)
      shell.on('plugin:notification|request_permission', () => requested)
      const glue = await loadGlue()
      await glue.notifyDesktop('Mum', 'Call me')
      const notificationCalls = shell.calls
        .filter((call) => call.cmd.startsWith('plugin:notification|'))
        .map((call) => call.cmd.slice('plugin:notification|'.length))
      expect(notificationCalls).toEqual(asked)
      expect(shell.callsOf('plugin:notification|notify')).toEqual(
        shown ? [{ options: { title: 'Mum', body: 'Call me' } }] : [],
      )
    },
  )

  it('passes plain shell commands through without lang', async () => {
    shell.on('update_check', () => ({ enabled: true, ready: '1.1.0' }))
    shell.on('set_close_to_tray', () => null)
    shell.on('tray_labels', () => null)
    const glue = await loadGlue()
    expect(await glue.checkForUpdate()).toEqual({ enabled: true, ready: '1.1.0' })
    await glue.setCloseToTray(false)
    await glue.setTrayLabels('Open Corvantis', 'Quit')
    expect(shell.calls.map((call) => [call.cmd, call.args])).toEqual([
      ['update_check', {}],
      ['set_close_to_tray', { enabled: false }],
      ['tray_labels', { open: 'Open Corvantis', quit: 'Quit' }],
    ])
  })

  it("rejects with the command's own error text", async () => {
    shell.on('update_install', () => {
      throw 'the download failed its signature check'
    })
    const glue = await loadGlue()
    await expect(glue.installUpdate()).rejects.toBe('the download failed its signature check')
  })

  it('turns start at login on and off through the facility', async () => {
    let enabled = false
    shell.on('plugin:autostart|is_enabled', () => enabled)
    shell.on('plugin:autostart|enable', () => {
      enabled = true
      return null
    })
    shell.on('plugin:autostart|disable', () => {
      enabled = false
      return null
    })
    const glue = await loadGlue()
    expect(await glue.getAutostart()).toBe(false)
    await glue.setAutostart(true)
    expect(await glue.getAutostart()).toBe(true)
    await glue.setAutostart(false)
    expect(await glue.getAutostart()).toBe(false)
  })

  it('opens links through the link opener', async () => {
    shell.on('plugin:opener|open_url', () => null)
    const open = vi.spyOn(window, 'open')
    const glue = await loadGlue()
    await glue.openExternal('http://127.0.0.1:47800/register')
    expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: 'http://127.0.0.1:47800/register' }])
    expect(open).not.toHaveBeenCalled()
  })

  it('delivers update-ready payloads until the subscription ends', async () => {
    shell.on('plugin:event|listen', () => 17)
    shell.on('plugin:event|unlisten', () => null)
    const glue = await loadGlue()
    const versions: string[] = []
    const stop = await glue.onUpdateReady((version) => versions.push(version))

    const listen = nth(shell.callsOf('plugin:event|listen'), 0)
    expect(listen).toMatchObject({ event: 'update-ready', target: { kind: 'Any' } })
    const callbackId = listen.handler as number
    shell.deliver(callbackId, { event: 'update-ready', id: 17, payload: '1.2.0' })
    shell.deliver(callbackId, { event: 'update-ready', id: 17, payload: 42 })
    shell.deliver(callbackId, 'garbage')
    shell.deliver(callbackId, { event: 'update-ready', id: 17, payload: '1.3.0' })
    expect(versions).toEqual(['1.2.0', '1.3.0'])

    stop()
    stop()
    await flushPromises()
    expect(shell.callsOf('plugin:event|unlisten')).toEqual([{ event: 'update-ready', eventId: 17 }])
    expect(shell.callbacks.has(callbackId)).toBe(false)
  })

  it('leaves no callback behind when subscribing fails', async () => {
    shell.on('plugin:event|listen', () => {
      throw 'Command plugin:event|listen not allowed by ACL'
    })
    const glue = await loadGlue()
    await expect(glue.onUpdateReady(() => {})).rejects.toBe(
      'Command plugin:event|listen not allowed by ACL',
    )
    expect(shell.callbacks.size).toBe(0)
  })
})
