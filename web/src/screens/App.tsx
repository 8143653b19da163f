import { loadBackend } from '../app/load-backend'
import { LiveProvider } from '../live/provider'
import { SessionProvider } from '../session/session'
import { TraySync } from '../state/tray-sync'
import { AppToaster } from './AppToaster'
import { ErrorBoundary } from './ErrorBoundary'
import { StartGate } from './StartGate'
import { UpdateToast } from './UpdateToast'

/**
 * The page below the data cache: the session and the live connection around everything the
 * user sees. The tray labels, the update offer and the toasts sit outside the gate, so they work
 * on every screen, the sign-in screen included.
 */
export function App() {
  return (
    <SessionProvider loadBackend={loadBackend}>
      <LiveProvider>
        <TraySync />
        <UpdateToast />
        <ErrorBoundary scope="page">
          <StartGate />
        </ErrorBoundary>
        <AppToaster />
      </LiveProvider>
    </SessionProvider>
  )
}
