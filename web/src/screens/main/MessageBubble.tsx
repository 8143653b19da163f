import { useQueryClient } from '@tanstack/react-query'
import { Copy, EllipsisVertical, Lock, Trash } from 'lucide-react'
import type { TFunction } from 'i18next'
import { memo, useCallback } from 'react'
import { useTranslation } from 'react-i18next'
import { messageTime } from '../../data/conversations'
import { queryKeys } from '../../data/queries'
import { formatClock, formatFullTime } from '../../data/time-format'
import type { Message } from '../../data/types'
import { Button } from '../../kit/button'
import { cn } from '../../kit/cn'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../kit/dropdown-menu'
import { toast } from '../../kit/toast'
import { useSession } from '../../session/session'
import { toApiError } from '../../shell/api-error'
import type { Language } from '../../shell/language'
import { englishTexts } from '../../texts/en'
import { copyWithToast } from './clipboard'
import { statusColor } from './status-color'

export interface MessageBubbleProps {
  message: Message
  /** Whether an outgoing text shows its delivery status after its time. */
  showStatus: boolean
}

type KnownStatus = keyof typeof englishTexts.messages.status

function isKnownStatus(status: string): status is KnownStatus {
  return Object.hasOwn(englishTexts.messages.status, status)
}

/** The status word in the interface language, or the server's own word when it has none. */
function statusText(status: string, t: TFunction): string {
  return isKnownStatus(status) ? t(`messages.status.${status}`) : status
}

/**
 * One text of a conversation: the bubble, its time (and status), a failure note and the actions
 * menu. Drawn once per text of a long thread, so it is memoised and keeps to plain elements.
 */
export const MessageBubble = memo(function MessageBubble({ message, showStatus }: MessageBubbleProps) {
  const { t, i18n } = useTranslation()
  const language: Language = i18n.language === 'ro' ? 'ro' : 'en'
  const outgoing = message.type === 'outgoing'
  const encrypted = message.isE2EEncrypted === true
  const time = messageTime(message)
  const failureNote =
    outgoing && message.status === 'failed' && typeof message.errorMessage === 'string'
      ? message.errorMessage
      : ''

  const bubble = (
    <div
      title={formatFullTime(time, language)}
      className={cn(
        'min-w-0 rounded-2xl px-3 py-2 text-sm break-words whitespace-pre-wrap select-text',
        outgoing
          ? 'rounded-br-sm bg-bubble text-bubble-foreground'
          : 'rounded-bl-sm bg-card text-card-foreground ring-1 ring-border',
        encrypted && 'italic opacity-90',
      )}
    >
      {encrypted ? (
        <>
          <Lock aria-hidden className="mr-1 inline size-3.5 align-[-0.125em]" />
          {t('messages.encrypted')}
        </>
      ) : (
        message.message
      )}
    </div>
  )
  const actions = <BubbleActions message={message} outgoing={outgoing} encrypted={encrypted} />

  return (
    <div
      data-message-id={message.id}
      className={cn('group flex flex-col py-1', outgoing ? 'items-end' : 'items-start')}
    >
      <div className="flex max-w-[75%] min-w-0 items-center gap-1">
        {outgoing ? actions : bubble}
        {outgoing ? bubble : actions}
      </div>
      <div className="mt-0.5 px-1 text-[0.7rem] text-muted-foreground select-none">
        {formatClock(time, language)}
        {outgoing && showStatus ? (
          <span className="ml-1">
            {'· '}
            <span className={statusColor(message.status)}>{statusText(message.status, t)}</span>
          </span>
        ) : null}
      </div>
      {failureNote !== '' ? (
        <p className="mt-0.5 max-w-[75%] px-1 text-right text-xs text-destructive">{failureNote}</p>
      ) : null}
    </div>
  )
})

/**
 * The actions of one text. Its trigger is only made transparent while unused, never removed, so
 * it stays in the Tab order; the menu's items are built only while it is open.
 */
function BubbleActions({
  message,
  outgoing,
  encrypted,
}: {
  message: Message
  outgoing: boolean
  encrypted: boolean
}) {
  const { t } = useTranslation()
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          variant="ghost"
          size="icon-xs"
          aria-label={t('thread.actions')}
          className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100"
        >
          <EllipsisVertical aria-hidden />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align={outgoing ? 'end' : 'start'} className="w-auto">
        <BubbleMenuItems message={message} encrypted={encrypted} />
      </DropdownMenuContent>
    </DropdownMenu>
  )
}

function BubbleMenuItems({ message, encrypted }: { message: Message; encrypted: boolean }) {
  const { t } = useTranslation()
  const { request, sessionEpoch } = useSession()
  const queryClient = useQueryClient()

  const copy = useCallback(() => {
    copyWithToast(message.message, t('common.copied'))
  }, [message.message, t])

  const remove = useCallback(() => {
    const epoch = sessionEpoch()
    // An answer that arrives after the user signed out belongs to a session that has ended.
    const sessionEnded = () => sessionEpoch() !== epoch
    request('DELETE', '/messages/' + encodeURIComponent(message.id)).then(
      () => {
        if (sessionEnded()) return
        toast.success(t('thread.deleted'))
        void queryClient.invalidateQueries({ queryKey: queryKeys.messages() })
      },
      (failure: unknown) => {
        if (sessionEnded()) return
        const error = toApiError(failure)
        toast.error(error.status === 0 ? t('errors.network') : error.message)
      },
    )
  }, [message.id, request, sessionEpoch, queryClient, t])

  return (
    <>
      {encrypted ? null : (
        <DropdownMenuItem onSelect={copy}>
          <Copy aria-hidden />
          {t('thread.copy')}
        </DropdownMenuItem>
      )}
      <DropdownMenuItem variant="destructive" onSelect={remove}>
        <Trash aria-hidden />
        {t('common.delete')}
      </DropdownMenuItem>
    </>
  )
}
