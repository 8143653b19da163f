// Thin wrappers over shell commands and facilities. They call the bridge directly: no `lang`,
// and a failure reaches the caller as the command's own error text, so every caller catches.
// Outside the shell each one does nothing or answers a fixed fallback.

import { inShell, invoke } from './bridge'
import type { ServerInfo, UpdateState } from './types'

const noUpdates: UpdateState = { enabled: false, ready: null }

let storeBuild: Promise<boolean> | null = null

/** Whether the program runs as a store package; asks `server_info` once per page life. */
export function isStoreBuild(): Promise<boolean> {
  if (!inShell) return Promise.resolve(false)
  storeBuild ??= invoke<ServerInfo>('server_info').then(
    (info) => info?.store === true,
    () => false,
  )
  return storeBuild
}

/** Shows a desktop notification, asking for permission first where needed. */
export async function notifyDesktop(title: string, body: string): Promise<void> {
  if (!inShell) return
  if (await isStoreBuild()) {
    await invoke('store_notify', { title, body })
    return
  }
  const notification = await import('./facilities/notification')
  let granted = await notification.isPermissionGranted()
  if (!granted) granted = (await notification.requestPermission()) === 'granted'
  if (granted) await notification.sendNotification({ title, body })
}

/** Whether start at login is on; null outside the shell. */
export async function getAutostart(): Promise<boolean | null> {
  if (!inShell) return null
  const autostart = await import('./facilities/autostart')
  return autostart.isEnabled()
}

export async function setAutostart(on: boolean): Promise<void> {
  if (!inShell) return
  const autostart = await import('./facilities/autostart')
  await (on ? autostart.enable() : autostart.disable())
}

export async function setCloseToTray(on: boolean): Promise<void> {
  if (!inShell) return
  await invoke('set_close_to_tray', { enabled: on })
}

export async function setTrayLabels(open: string, quit: string): Promise<void> {
  if (!inShell) return
  await invoke('tray_labels', { open, quit })
}

export async function quitApp(): Promise<void> {
  if (!inShell) return
  await invoke('quit_app')
}

/** Opens an address in the default browser (outside the shell: a new browsing context). */
export async function openExternal(address: string): Promise<void> {
  if (!inShell) {
    window.open(address, '_blank', 'noopener')
    return
  }
  const opener = await import('./facilities/opener')
  await opener.openUrl(address)
}

export async function getUpdateState(): Promise<UpdateState> {
  if (!inShell) return { ...noUpdates }
  return invoke<UpdateState>('update_state')
}

export async function checkForUpdate(): Promise<UpdateState> {
  if (!inShell) return { ...noUpdates }
  return invoke<UpdateState>('update_check')
}

export async function installUpdate(): Promise<void> {
  if (!inShell) return
  await invoke('update_install')
}

/**
 * Calls the handler with the version of every `update-ready` event. Resolves with the function
 * that ends the subscription.
 */
export async function onUpdateReady(handler: (version: string) => void): Promise<() => void> {
  if (!inShell) return () => {}
  const events = await import('./facilities/event')
  return events.listen('update-ready', (event) => {
    if (typeof event.payload === 'string') handler(event.payload)
  })
}

/** The document is visible and has the input focus. */
export function isWindowActive(): boolean {
  return document.visibilityState === 'visible' && document.hasFocus()
}
