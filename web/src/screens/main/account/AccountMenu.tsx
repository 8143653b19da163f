import { ExternalLink, LogOut, Power, Settings } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { useMe } from '../../../data/queries'
import { Button } from '../../../kit/button'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../../kit/dropdown-menu'
import { useSession } from '../../../session/session'
import { dashboardUrl } from '../../../shell/build-settings'
import { inShell } from '../../../shell/bridge'
import { openExternal, quitApp } from '../../../shell/glue'
import { accountFacts } from './account'

export interface AccountMenuProps {
  /** Opens Settings. */
  onSettings: () => void
}

/** The account's initials in the header, opening a menu with the account and its actions. */
export function AccountMenu({ onSettings }: AccountMenuProps) {
  const { t } = useTranslation()
  const { signOut } = useSession()
  const me = useMe()
  const account = accountFacts(me.data)

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="icon" className="rounded-full" aria-label={t('settings.account')}>
          <span className="flex size-7 items-center justify-center rounded-full bg-primary text-xs font-semibold text-primary-foreground">
            {account.initials}
          </span>
        </Button>
      </DropdownMenuTrigger>
      {/* The kit's menu is as wide as its trigger; the account's lines need room. */}
      <DropdownMenuContent align="end" className="w-auto min-w-56 max-w-80">
        <DropdownMenuLabel className="flex flex-col gap-0.5 py-1.5 font-normal">
          <span className="truncate text-sm font-medium text-popover-foreground">{account.name}</span>
          <span className="truncate text-xs text-muted-foreground">{account.email}</span>
          {account.plan !== '' && (
            <span className="truncate text-xs text-muted-foreground">
              {t('settings.plan', { plan: account.plan })}
            </span>
          )}
        </DropdownMenuLabel>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={onSettings}>
          <Settings />
          {t('settings.title')}
        </DropdownMenuItem>
        <DropdownMenuItem
          onSelect={() => {
            openExternal(dashboardUrl).catch(() => {
              // The browser could not be opened; there is nothing more the page can do.
            })
          }}
        >
          <ExternalLink />
          {t('settings.openDashboard')}
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem
          onSelect={() => {
            void signOut()
          }}
        >
          <LogOut />
          {t('settings.signOut')}
        </DropdownMenuItem>
        {inShell && (
          <DropdownMenuItem
            onSelect={() => {
              quitApp().catch(() => {
                // A refused quit leaves the program running, as if the item was not chosen.
              })
            }}
          >
            <Power />
            {t('settings.quit')}
          </DropdownMenuItem>
        )}
      </DropdownMenuContent>
    </DropdownMenu>
  )
}
