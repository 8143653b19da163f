import { MessagesSquare } from 'lucide-react'
import { useTranslation } from 'react-i18next'

/** The signed-in window: the header across the top, the sidebar and the main pane below. */
export function MainLayout() {
  const { t } = useTranslation()
  return (
    <div className="flex h-full min-h-0 flex-col">
      <header className="flex h-14 shrink-0 items-center border-b bg-card px-4" />
      <div className="flex min-h-0 flex-1">
        <aside className="w-80 shrink-0 border-r bg-sidebar" />
        <main className="flex min-w-0 flex-1 flex-col items-center justify-center gap-3 p-8 text-center">
          <MessagesSquare className="size-10 text-muted-foreground/60" aria-hidden />
          <p className="font-medium">{t('thread.pick')}</p>
          <p className="max-w-80 text-sm text-muted-foreground">{t('thread.pickText')}</p>
        </main>
      </div>
    </div>
  )
}
