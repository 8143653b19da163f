import { useEffect } from 'react'
import { useTranslation } from 'react-i18next'
import { toast } from '../kit/toast'
import { getUpdateState, installUpdate, onUpdateReady } from '../shell/glue'

/** The fixed id: offering another version replaces the toast on screen instead of adding one. */
export const updateToastId = 'update-ready'

/**
 * Offers a downloaded update with a restart button. Runs again on every language switch, so the
 * offer follows the language and comes back after the user closed it. Renders nothing.
 */
export function UpdateToast() {
  const { t } = useTranslation()

  useEffect(() => {
    let cancelled = false
    let unsubscribe: (() => void) | null = null

    const offer = (version: string) => {
      if (cancelled) return
      toast(t('update.ready', { version }), {
        id: updateToastId,
        description: t('update.readyText'),
        duration: Number.POSITIVE_INFINITY,
        action: {
          label: t('update.restart'),
          onClick: () => {
            installUpdate().catch(() => {
              toast.error(t('update.failed'))
            })
          },
        },
      })
    }

    getUpdateState().then(
      (state) => {
        const ready = state?.ready
        if (!cancelled && typeof ready === 'string' && ready !== '') offer(ready)
      },
      () => {},
    )
    onUpdateReady(offer).then(
      (end) => {
        if (cancelled) end()
        else unsubscribe = end
      },
      () => {},
    )

    return () => {
      cancelled = true
      unsubscribe?.()
    }
  }, [t])

  return null
}
