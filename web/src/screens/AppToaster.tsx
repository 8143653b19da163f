import { lazy, Suspense, type ComponentType } from 'react'
import type { ToasterProps } from 'sonner'
import { useTheme } from '../state/theme'

// The toast host and its library load after the first paint. A toast raised earlier waits in
// the toast function's queue and shows once the host is there. Should the chunk fail to load,
// the page goes on without toasts rather than failing as a whole.
const Toaster = lazy<ComponentType<ToasterProps>>(() =>
  import('../kit/toaster').then(
    (module) => ({ default: module.Toaster }),
    () => ({ default: () => null }),
  ),
)

/** The page's one toast host, in the colours of the current theme. */
export function AppToaster() {
  const { resolved } = useTheme()
  return (
    <Suspense fallback={null}>
      <Toaster position="bottom-right" richColors closeButton theme={resolved} />
    </Suspense>
  )
}
