import { useQueryClient, type QueryKey } from '@tanstack/react-query'
import { MessagesSquare } from 'lucide-react'
import { useCallback, useEffect, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { queryKeys } from '../../data/query-keys'
import { Button } from '../../kit/button'
import { ErrorBoundary } from '../ErrorBoundary'
import { AppHeader } from './AppHeader'
import { ConversationList } from './conversations/ConversationList'
import { NewTextDialog } from './thread/NewTextDialog'
import { PhonesPanel } from './phones/PhonesPanel'
import { SettingsDialog } from './settings/SettingsDialog'
import { ThreadView } from './thread/ThreadView'

/**
 * Ctrl+N or Cmd+N (Shift or Alt may be held too), wherever the focus is: in a text field as well,
 * since the browser's own action (a new window) means nothing here.
 */
function isNewTextShortcut(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && typeof event.key === 'string' && event.key.toLowerCase() === 'n'
}

/** The signed-in window: the header across the top, the sidebar and the main pane below. */
export function MainLayout() {
  // The open conversation: a number as the conversation list keys it.
  const [selected, setSelected] = useState<string | null>(null)
  const [newTextOpen, setNewTextOpen] = useState(false)
  const [settingsOpen, setSettingsOpen] = useState(false)

  // What a pane draws from, loaded again before a pane that failed to draw is drawn afresh.
  const queryClient = useQueryClient()
  const refetch = useCallback(
    (keys: QueryKey[]) => () =>
      Promise.all(keys.map((queryKey) => queryClient.refetchQueries({ queryKey, type: 'all' }))),
    [queryClient],
  )

  const openNewText = useCallback(() => {
    setNewTextOpen(true)
  }, [])
  const openSettings = useCallback(() => {
    setSettingsOpen(true)
  }, [])

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isNewTextShortcut(event)) return
      event.preventDefault()
      setNewTextOpen(true)
    }
    window.addEventListener('keydown', onKeyDown)
    return () => {
      window.removeEventListener('keydown', onKeyDown)
    }
  }, [])

  return (
    <div className="flex h-full min-h-0 flex-col">
      <AppHeader onSettings={openSettings} />
      <div className="flex min-h-0 flex-1">
        <aside className="flex w-80 shrink-0 flex-col border-r bg-sidebar">
          <ErrorBoundary scope="pane" reload={refetch([queryKeys.recentMessages(), queryKeys.phones()])}>
            <ConversationList selected={selected} onSelect={setSelected} onNewText={openNewText} />
            <PhonesPanel />
          </ErrorBoundary>
        </aside>
        <main className="flex min-w-0 flex-1 flex-col">
          {/* One boundary per conversation: a conversation that fails to draw leaves the next
              one opened to draw afresh. */}
          <ErrorBoundary
            key={selected ?? ''}
            scope="pane"
            reload={refetch(selected === null ? [] : [queryKeys.threadMessages(selected), queryKeys.phones()])}
          >
            {selected === null ? (
              <EmptyPane onNewText={openNewText} />
            ) : (
              <ThreadView key={selected} number={selected} />
            )}
          </ErrorBoundary>
        </main>
      </div>
      <NewTextDialog open={newTextOpen} onOpenChange={setNewTextOpen} onSent={setSelected} />
      <SettingsDialog open={settingsOpen} onOpenChange={setSettingsOpen} />
    </div>
  )
}

/** What the main pane shows while no conversation is open. */
function EmptyPane({ onNewText }: { onNewText: () => void }) {
  const { t } = useTranslation()
  return (
    <div className="flex min-h-0 flex-1 flex-col items-center justify-center gap-3 p-8 text-center">
      <MessagesSquare aria-hidden className="size-10 text-muted-foreground/60" />
      <p className="font-medium">{t('thread.pick')}</p>
      <p className="max-w-80 text-sm text-muted-foreground">{t('thread.pickText')}</p>
      <Button variant="outline" onClick={onNewText}>
        {t('threads.newText')}
      </Button>
    </div>
  )
}
