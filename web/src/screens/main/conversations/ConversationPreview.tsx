import { CircleAlert, Lock } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import type { Conversation } from '../../../data/types'

export interface ConversationPreviewProps {
  thread: Conversation
}

/**
 * The second line of a conversation row: the newest text, marked when it failed to go out or is
 * sealed for the phone. A sealed text is never shown as stored; only the phone can read it.
 */
export function ConversationPreview({ thread }: ConversationPreviewProps) {
  const { t } = useTranslation()
  const last = thread.last
  const outgoing = last.type === 'outgoing'
  const encrypted = last.isE2EEncrypted === true
  return (
    <span className="flex min-w-0 items-center gap-1">
      {outgoing && last.status === 'failed' && (
        <CircleAlert
          role="img"
          aria-label={t('messages.status.failed')}
          className="size-3.5 shrink-0 text-destructive"
        />
      )}
      {encrypted && <Lock className="size-3 shrink-0" />}
      {/* The words decide the line's direction, so a long right-to-left text keeps its beginning
          and loses its end; the prefix is isolated and left out of that choice. */}
      <span dir="auto" className="min-w-0 truncate">
        {outgoing && <bdi>{t('threads.you')}</bdi>}
        {encrypted ? t('messages.encrypted') : last.message}
      </span>
    </span>
  )
}
