import { ChevronDown, Smartphone } from 'lucide-react'
import { useId, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { usePhones } from '../../../data/queries'
import { Button } from '../../../kit/button'
import { cn } from '../../../kit/cn'
import { phoneAppStoreUrl } from '../../../shell/build-settings'
import { openExternal } from '../../../shell/glue'
import { readStored, writeStored } from '../../../shell/storage'
import { PhoneRow } from './PhoneRow'

const openKey = 'corvantis-phones-open'

/** Open unless the stored flag is exactly "0"; nothing stored or unreadable storage means open. */
function storedOpen(): boolean {
  return readStored(openKey) !== '0'
}

/** The collapsible list of paired phones below the conversations. */
export function PhonesPanel() {
  const { t } = useTranslation()
  const phones = usePhones()
  const [open, setOpen] = useState(storedOpen)
  const bodyId = useId()

  const list = phones.data
  const online = list ? list.filter((phone) => phone.isOnline === true).length : 0
  // The count speaks for the last successful load only.
  const showCount = list !== undefined && list.length > 0 && !phones.isError

  return (
    <section className="shrink-0 border-t">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={open ? bodyId : undefined}
        className="flex w-full items-center gap-2 px-4 py-2.5 text-left text-sm outline-none select-none hover:bg-sidebar-accent/50 focus-visible:ring-3 focus-visible:ring-ring/50 focus-visible:ring-inset"
        onClick={() => {
          const next = !open
          setOpen(next)
          // A flag that cannot be stored holds for this run only.
          writeStored(openKey, next ? '1' : '0')
        }}
      >
        <Smartphone aria-hidden className="size-4 shrink-0 text-muted-foreground" />
        <span className="font-medium">{t('phones.title')}</span>
        {showCount && (
          <span className="truncate text-xs text-muted-foreground">
            {t('phones.count', { online, total: list.length })}
          </span>
        )}
        <ChevronDown
          aria-hidden
          className={cn('ml-auto size-4 shrink-0 text-muted-foreground transition-transform', !open && '-rotate-90')}
        />
      </button>
      {open && (
        <div id={bodyId} className="pane-scroll max-h-56 pb-2">
          {phones.isError && <p className="px-4 py-1 text-xs text-destructive">{t('errors.load')}</p>}
          {list !== undefined && list.length === 0 && (
            <div className="flex flex-col items-start gap-1 px-4 py-1">
              <p className="text-sm font-medium">{t('phones.emptyTitle')}</p>
              <p className="text-xs text-muted-foreground">{t('phones.emptyText')}</p>
              <Button
                variant="outline"
                size="sm"
                className="mt-1"
                onClick={() => {
                  openExternal(phoneAppStoreUrl).catch(() => {
                    // No browser could be opened; the page has nothing more to offer.
                  })
                }}
              >
                {t('phones.getApp')}
              </Button>
            </div>
          )}
          {list !== undefined && list.length > 0 && (
            <ul className="px-1">
              {list.map((phone) => (
                <PhoneRow key={phone.id} phone={phone} />
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  )
}
