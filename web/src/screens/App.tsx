import { lazy, Suspense } from 'react'
import { LiveProvider } from '../live/provider'
import { SessionProvider } from '../session/session'
import { TraySync } from '../state/tray-sync'
import { useTheme } from '../state/theme'
import { KitPreview } from './KitPreview'

// The toast host mounts just after the first paint; a toast raised before it mounts is shown
// as soon as it does, because the toast library replays active toasts to a new host.
const Toaster = lazy(() => import('../kit/toaster').then((module) => ({ default: module.Toaster })))

/** The page below the data cache: the session and the live connection around everything the user sees. */
export function App() {
  const { resolved } = useTheme()
  return (
    <SessionProvider>
      <LiveProvider>
        <TraySync />
        <KitPreview />
        <Suspense fallback={null}>
          <Toaster position="bottom-right" richColors closeButton theme={resolved} />
        </Suspense>
      </LiveProvider>
    </SessionProvider>
  )
}
