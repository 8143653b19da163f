import { useQueryClient } from '@tanstack/react-query'
import { Copy, EllipsisVertical, Lock, Trash } from 'lucide-react'
import type { TFunction } from 'i18next'
import { memo, useCallback, useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { messageTime } from '../../../data/conversations'
import { queryKeys } from '../../../data/query-keys'
import { formatClock, formatFullTime } from '../../../data/time-format'
import type { Message } from '../../../data/types'
import { Button } from '../../../kit/button'
import { cn } from '../../../kit/cn'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from '../../../kit/dropdown-menu'
import { toast } from '../../../kit/toast'
import { useSession } from '../../../session/session'
import { toApiError } from '../../../shell/api-error'
import { languageOf } from '../../../shell/language'
import { englishTexts } from '../../../texts/en'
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
  const language = languageOf(i18n.language)
  const outgoing = message.type === 'outgoing'
  const encrypted = message.isE2EEncrypted === true
  // Read once: the tooltip and the clock under the bubble show the same moment.
  const time = new Date(messageTime(message))
  const failureNote =
    outgoing && message.status === 'failed' && typeof message.errorMessage === 'string'
      ? message.errorMessage
      : ''

  const bubble = (
    <div
      dir="auto"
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
        <p className="mt-0.5 max-w-[75%] px-1 text-right text-sm text-destructive">{failureNote}</p>
      ) : null}
    </div>
  )
})

/** Keys with which a menu button opens its menu. */
const openingKeys = new Set(['Enter', ' ', 'ArrowDown'])

/**
 * The actions of one text. Its trigger is only made transparent while unused, never removed, so
 * it stays in the Tab order.
 *
 * A long thread draws hundreds of these, and most are never used: until the user presses the
 * button it is a plain button, and the menu (with its positioning, focus and dismissal logic) is
 * set up on the first press, opening at once. It then stays set up for that text.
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
  const [menuSetUp, setMenuSetUp] = useState(false)
  // The menu learns how it was opened only from presses it sees; the first press came before it
  // existed, so a first opening from the keyboard is passed on by hand.
  const openedByKeyboard = useRef(false)
  const takeKeyboardOpening = useCallback(() => {
    const byKeyboard = openedByKeyboard.current
    openedByKeyboard.current = false
    return byKeyboard
  }, [])
  const trigger = (
    <Button
      variant="ghost"
      size="icon-xs"
      aria-label={t('thread.actions')}
      aria-haspopup="menu"
      className="opacity-0 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100"
      onPointerDown={
        menuSetUp
          ? undefined
          : (event) => {
              if (event.button !== 0 || event.ctrlKey) return
              event.preventDefault()
              setMenuSetUp(true)
            }
      }
      onKeyDown={
        menuSetUp
          ? undefined
          : (event) => {
              if (!openingKeys.has(event.key)) return
              event.preventDefault()
              openedByKeyboard.current = true
              setMenuSetUp(true)
            }
      }
    >
      <EllipsisVertical aria-hidden />
    </Button>
  )
  if (!menuSetUp) return trigger
  return (
    <DropdownMenu defaultOpen>
      <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
      <DropdownMenuContent align={outgoing ? 'end' : 'start'} className="w-auto">
        <BubbleMenuItems message={message} encrypted={encrypted} takeKeyboardOpening={takeKeyboardOpening} />
      </DropdownMenuContent>
    </DropdownMenu>
  )
}

function BubbleMenuItems({
  message,
  encrypted,
  takeKeyboardOpening,
}: {
  message: Message
  encrypted: boolean
  /** Whether this opening came from the keyboard (asked once per opening). */
  takeKeyboardOpening: () => boolean
}) {
  const { t } = useTranslation()
  const deleteRef = useRef<HTMLDivElement>(null)
  // Runs before the menu's own first focus, which then leaves a focused item alone.
  useEffect(() => {
    if (!takeKeyboardOpening()) return
    deleteRef.current?.closest('[role="menu"]')?.querySelector<HTMLElement>('[role="menuitem"]')?.focus()
  }, [takeKeyboardOpening])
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
      <DropdownMenuItem ref={deleteRef} variant="destructive" onSelect={remove}>
        <Trash aria-hidden />
        {t('common.delete')}
      </DropdownMenuItem>
    </>
  )
}
