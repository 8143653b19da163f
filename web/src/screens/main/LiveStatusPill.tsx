import { useTranslation } from 'react-i18next'
import { cn } from '../../kit/cn'
import { useLive } from '../../live/provider'
import type { LiveState } from '../../shell/live-types'

const looks: Record<LiveState, { pill: string; dot: string }> = {
  online: { pill: 'bg-success/10 text-success', dot: 'bg-success' },
  // The dot pulses only while connecting, on a layer of its own (will-change). The pulse moves in
  // a few steps instead of every frame: without a GPU each frame the web view paints costs
  // about as much as a whole window, so a smooth pulse takes a core, a stepped one a few percent.
  connecting: {
    pill: 'bg-muted text-muted-foreground',
    dot: 'bg-muted-foreground animate-[pulse_2s_steps(3,jump-none)_infinite] will-change-[opacity]',
  },
  offline: { pill: 'bg-warning/10 text-warning', dot: 'bg-warning' },
}

/** The live connection's state as a small pill in the header. */
export function LiveStatusPill() {
  const { t } = useTranslation()
  const { state } = useLive()
  const look = looks[state] ?? looks.offline
  return (
    <span
      role="status"
      data-state={state}
      title={state === 'offline' ? t('live.offlineHint') : undefined}
      className={cn(
        'inline-flex items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-medium select-none',
        look.pill,
      )}
    >
      <span aria-hidden className={cn('size-1.5 shrink-0 rounded-full', look.dot)} />
      {t(`live.${state}`)}
    </span>
  )
}
