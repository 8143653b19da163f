import type { BackendAdapter } from '../shell/backend-types'
import { inShell } from '../shell/bridge'

export const outsideShellMessage =
  'This page runs inside the Corvantis desktop app. ' +
  "To work on it in a browser, open the desktop app's development run, which loads this page " +
  'from the Vite development server (npm run dev in web/).'

/** Loads the backend module on demand; outside the shell it fails with a pointer for developers. */
export async function loadBackend(): Promise<BackendAdapter> {
  if (!inShell) throw new Error(outsideShellMessage)
  const module = await import('./backend')
  return module.shellBackend
}
