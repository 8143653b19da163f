import { LiveProvider } from '../live/provider'
import { SessionProvider } from '../session/session'
import { Toaster } from '../kit/toaster'
import { TraySync } from '../state/tray-sync'
import { useTheme } from '../state/theme'
import { KitPreview } from './KitPreview'

/** The page below the data cache: the session and the live connection around everything the user sees. */
export function App() {
  const { resolved } = useTheme()
  return (
    <SessionProvider>
      <LiveProvider>
        <TraySync />
        <KitPreview />
        <Toaster position="bottom-right" richColors closeButton theme={resolved} />
      </LiveProvider>
    </SessionProvider>
  )
}
