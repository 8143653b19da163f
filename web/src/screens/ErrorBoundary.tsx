import { Component, type ErrorInfo, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../kit/button'
import { cn } from '../kit/cn'

type Scope = 'page' | 'pane'

interface ErrorBoundaryProps {
  /** `page` fills the window; `pane` fills the area it wraps and leaves the rest of the window working. */
  scope: Scope
  /**
   * For a pane: loads again the data the pane draws, before it is drawn afresh. Drawn again from
   * the same data, a pane that failed on its data would fail again at once.
   */
  reload?: () => Promise<unknown>
  children?: ReactNode
}

interface ErrorBoundaryState {
  failed: boolean
  /** A pane's data is being loaded again. */
  reloading: boolean
}

/**
 * Catches a render error below it, including a lazily loaded chunk that could not be fetched,
 * and shows a short message with a way out instead of an empty window. For the window that way
 * is reloading the page (a chunk that failed to load is only fetched again by a reload); for a
 * pane it is loading the pane's data again and drawing the pane afresh, which leaves the rest of
 * the window as it is.
 */
export class ErrorBoundary extends Component<ErrorBoundaryProps, ErrorBoundaryState> {
  state: ErrorBoundaryState = { failed: false, reloading: false }

  private readonly drawAgain = async () => {
    if (this.state.reloading) return
    this.setState({ reloading: true })
    try {
      await this.props.reload?.()
    } catch {
      // The pane shows a failed load itself.
    }
    this.setState({ failed: false, reloading: false })
  }

  static getDerivedStateFromError(): Partial<ErrorBoundaryState> {
    return { failed: true }
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    // The page has no log of its own; the web view's console is where a developer looks.
    console.error('A part of the page failed to render', error, info.componentStack)
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children
    const { scope } = this.props
    return (
      <CrashNotice
        scope={scope}
        busy={this.state.reloading}
        onAction={
          scope === 'page'
            ? reloadPage
            : () => {
                void this.drawAgain()
              }
        }
      />
    )
  }
}

function reloadPage() {
  window.location.reload()
}

function CrashNotice({ scope, busy, onAction }: { scope: Scope; busy: boolean; onAction: () => void }) {
  const { t } = useTranslation()
  return (
    <div
      role="alert"
      className={cn(
        'flex flex-col items-center justify-center gap-3 p-8 text-center',
        scope === 'page' ? 'h-full min-h-0' : 'min-h-0 flex-1',
      )}
    >
      <p className="font-medium">{t('errors.crashTitle')}</p>
      <p className="max-w-80 text-sm text-muted-foreground">{t('errors.crashText')}</p>
      <Button type="button" variant="outline" disabled={busy} onClick={onAction}>
        {t('errors.reload')}
      </Button>
    </div>
  )
}
