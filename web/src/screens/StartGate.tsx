import { lazy, Suspense, useEffect, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../kit/button'
import { useSession } from '../session/session'
import { ErrorBoundary } from './ErrorBoundary'
import { LoginScreen } from './LoginScreen'
import { Logo } from './Logo'

// The signed-in screens are a chunk of their own. Its fetch starts while the session is being
// restored, so that a user who is still signed in does not wait for it afterwards.
let mainLayoutChunk: Promise<{ default: () => ReactNode }> | null = null

function loadMainLayout() {
  mainLayoutChunk ??= import('./main/MainLayout').then((module) => ({ default: module.MainLayout }))
  return mainLayoutChunk
}

const MainLayout = lazy(loadMainLayout)

/** Shows the screen that belongs to the session's status. */
export function StartGate() {
  const { status, problem, retry } = useSession()

  useEffect(() => {
    if (status === 'starting') {
      loadMainLayout().catch(() => {
        // Shown by the error boundary when the layout is needed.
      })
    }
  }, [status])

  switch (status) {
    case 'starting':
      return <StartingScreen />
    case 'unreachable':
      return <UnreachableScreen onRetry={retry} />
    case 'broken':
      return <BrokenScreen problem={problem ?? ''} />
    case 'signed-out':
      return <LoginScreen />
    case 'signed-in':
      return (
        <ErrorBoundary scope="page">
          <Suspense fallback={<StartingScreen />}>
            <MainLayout />
          </Suspense>
        </ErrorBoundary>
      )
  }
}

function GateColumn({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-8 text-center">
      <Logo className="text-xl" />
      {children}
    </div>
  )
}

// Deliberately still: an endless animation here would repaint the window for as long as the
// restore takes, and this web view paints in software.
function StartingScreen() {
  const { t } = useTranslation()
  return (
    <GateColumn>
      <p className="text-muted-foreground">{t('start.loading')}</p>
    </GateColumn>
  )
}

function UnreachableScreen({ onRetry }: { onRetry: () => void }) {
  const { t } = useTranslation()
  return (
    <GateColumn>
      <h1 className="font-medium">{t('start.unreachableTitle')}</h1>
      <p className="max-w-sm text-sm text-muted-foreground">{t('start.unreachableText')}</p>
      <Button type="button" variant="outline" onClick={onRetry}>
        {t('common.tryAgain')}
      </Button>
    </GateColumn>
  )
}

function BrokenScreen({ problem }: { problem: string }) {
  const { t } = useTranslation()
  return (
    <GateColumn>
      <h1 className="font-medium">{t('start.brokenTitle')}</h1>
      <p className="max-w-md text-sm text-muted-foreground">{problem}</p>
    </GateColumn>
  )
}
