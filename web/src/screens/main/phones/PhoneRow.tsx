import { useTranslation } from 'react-i18next'
import { formatRelative } from '../../../data/time-format'
import type { Phone } from '../../../data/types'
import { cn } from '../../../kit/cn'
import { languageOf } from '../../../shell/language'

export interface PhoneRowProps {
  phone: Phone
}

/** One paired phone: whether it is connected, and why it may not be offered for sending. */
export function PhoneRow({ phone }: PhoneRowProps) {
  const { t, i18n } = useTranslation()
  const language = languageOf(i18n.language)
  // Worked out at each render: the phones list is reloaded or patched often enough that the
  // phrase needs no timer of its own.
  const lastSeen = phone.lastSeenAt ? formatRelative(phone.lastSeenAt, language) : ''
  let state: string
  if (phone.isOnline === true) state = t('phones.online')
  else if (lastSeen !== '') state = t('phones.lastSeen', { when: lastSeen })
  else state = t('phones.neverSeen')

  const warnings: string[] = []
  if (phone.isOwner === false) warnings.push(t('phones.shared'))
  if (phone.dashboardAccess !== true) warnings.push(t('phones.unlinked'))
  if (phone.sealedOnly === true) warnings.push(t('phones.sealedOnly'))

  return (
    <li className="flex gap-2.5 px-3 py-1.5">
      <span
        aria-hidden
        className={cn(
          'mt-1.5 size-2 shrink-0 rounded-full',
          phone.isOnline === true ? 'bg-success' : 'bg-muted-foreground/40',
        )}
      />
      <div className="min-w-0 flex-1">
        <div className="flex min-w-0 items-center gap-1.5">
          <span className="min-w-0 truncate text-sm font-medium">{phone.name}</span>
          {phone.isDefault === true && (
            <span className="shrink-0 rounded-md bg-secondary px-1.5 py-px text-[0.65rem] font-medium text-secondary-foreground">
              {t('phones.default')}
            </span>
          )}
        </div>
        <p className="truncate text-xs text-muted-foreground">{state}</p>
        {warnings.length > 0 && <p className="truncate text-xs text-warning">{warnings.join(' · ')}</p>}
      </div>
    </li>
  )
}
