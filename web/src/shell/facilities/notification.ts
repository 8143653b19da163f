import { invoke } from '../bridge'

function webViewPermission(): string {
  try {
    return typeof Notification !== 'undefined' ? String(Notification.permission) : 'default'
  } catch {
    return 'default'
  }
}

/** While the web view's permission still reads "default", the shell decides. */
export async function isPermissionGranted(): Promise<boolean> {
  const permission = webViewPermission()
  if (permission !== 'default') return permission === 'granted'
  return (await invoke<boolean | null>('plugin:notification|is_permission_granted')) === true
}

/** Answers "granted", "denied" or "default". */
export function requestPermission(): Promise<string> {
  return invoke<string>('plugin:notification|request_permission')
}

export function sendNotification(options: { title: string; body: string }): Promise<void> {
  return invoke<void>('plugin:notification|notify', { options })
}
