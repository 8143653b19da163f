import { Settings } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../kit/button'
import { Logo } from '../Logo'
import { AccountMenu } from './account/AccountMenu'
import { LiveStatusPill } from './LiveStatusPill'

export interface AppHeaderProps {
  /** Opens Settings. */
  onSettings: () => void
}

/** The bar across the top of the signed-in window. */
export function AppHeader({ onSettings }: AppHeaderProps) {
  const { t } = useTranslation()
  return (
    <header className="flex h-14 shrink-0 items-center gap-3 border-b bg-card px-4">
      <Logo />
      <div className="ml-auto flex items-center gap-2">
        <LiveStatusPill />
        <Button
          variant="ghost"
          size="icon"
          aria-label={t('settings.title')}
          title={t('settings.title')}
          onClick={onSettings}
        >
          <Settings />
        </Button>
        <AccountMenu onSettings={onSettings} />
      </div>
    </header>
  )
}
