import { Copy } from 'lucide-react'
import { startTransition, useEffect, useMemo, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { isHiddenNumber, messageTime } from '../../../data/conversations'
import { useThreadMessages } from '../../../data/queries'
import { formatDayHeading } from '../../../data/time-format'
import type { Message } from '../../../data/types'
import { Button } from '../../../kit/button'
import { Skeleton } from '../../../kit/skeleton'
import { useLive } from '../../../live/provider'
import { isWindowActive } from '../../../shell/glue'
import { type Language, languageOf } from '../../../shell/language'
import { markSeen } from '../../../state/read-state'
import { copyWithToast } from './clipboard'
import { Composer } from './Composer'
import { DaySeparator } from './DaySeparator'
import { MessageBubble } from './MessageBubble'
import { useThreadScroll } from './thread-scroll'

/** More rows than fill the tallest window, drawn first when a long conversation opens. */
const firstRowCount = 60

type ThreadRow =
  | { kind: 'day'; key: string; label: string }
  | { kind: 'text'; key: string; message: Message; showStatus: boolean }

/** The local calendar day of a time, or null for a time that does not parse. */
function dayOf(time: string): string | null {
  const date = new Date(time)
  if (Number.isNaN(date.getTime())) return null
  return `${date.getFullYear()}-${date.getMonth()}-${date.getDate()}`
}

/**
 * The rows of a thread (oldest first): a day heading before the first text of each local day,
 * then the text. Only the newest outgoing text shows its status, unless a text failed or waits.
 */
function threadRows(thread: readonly Message[], language: Language): ThreadRow[] {
  let newestOutgoing = -1
  for (let index = thread.length - 1; index >= 0; index--) {
    if (thread[index]?.type === 'outgoing') {
      newestOutgoing = index
      break
    }
  }
  const rows: ThreadRow[] = []
  let previousDay: string | null = null
  thread.forEach((message, index) => {
    const time = messageTime(message)
    const day = dayOf(time)
    if (index === 0 || (day !== null && day !== previousDay)) {
      const label = formatDayHeading(time, language)
      if (label !== '') rows.push({ kind: 'day', key: `d${message.id}`, label })
    }
    if (day !== null) previousDay = day
    const showStatus =
      index === newestOutgoing || message.status === 'failed' || message.status === 'pending'
    rows.push({ kind: 'text', key: `t${message.id}`, message, showStatus })
  })
  return rows
}

/**
 * The loaded pages as one list, oldest first (pages hold the newest texts first). The service
 * pages by position, so a text that arrives before an older page is fetched pushes the last text
 * of one page onto the next one too: each text is kept once, where it was met first.
 */
export function threadList(pages: readonly { data: readonly Message[] }[]): Message[] {
  const seen = new Set<string>()
  const list: Message[] = []
  for (const page of pages) {
    for (const message of page.data) {
      if (seen.has(message.id)) continue
      seen.add(message.id)
      list.push(message)
    }
  }
  return list.reverse()
}

function newestIncomingTime(thread: readonly Message[]): string | null {
  for (let index = thread.length - 1; index >= 0; index--) {
    const message = thread[index]
    if (message?.type === 'incoming') return messageTime(message)
  }
  return null
}

/** The texts exchanged with one number. Mounted afresh for every conversation (keyed by number). */
export function ThreadView({ number }: { number: string }) {
  const { t, i18n } = useTranslation()
  const language = languageOf(i18n.language)
  const hidden = isHiddenNumber(number)
  const query = useThreadMessages(number)
  const { data, isPending, isError, isSuccess, hasNextPage, isFetchingNextPage, fetchNextPage } = query

  const thread = useMemo(() => (data ? threadList(data.pages) : []), [data])
  const rows = useMemo(() => threadRows(thread, language), [thread, language])
  // A conversation opened with many texts already loaded shows its newest ones first and the
  // rest a frame later, so its end is on screen at once; the rows added above keep the view.
  const [firstRowsOnly, setFirstRowsOnly] = useState(true)
  const hasData = data !== undefined
  useEffect(() => {
    if (!hasData) return
    const frame = requestAnimationFrame(() => {
      startTransition(() => {
        setFirstRowsOnly(false)
      })
    })
    return () => {
      cancelAnimationFrame(frame)
    }
  }, [hasData])
  // A value that changes only with the rows or the first frame, since the scrolling follows it.
  const shownRows = useMemo(
    () => (firstRowsOnly && rows.length > firstRowCount ? rows.slice(-firstRowCount) : rows),
    [firstRowsOnly, rows],
  )
  const newest = thread.at(-1)
  const newestId = newest?.id ?? null
  const newestIncomingAt = useMemo(() => newestIncomingTime(thread), [thread])

  const { setActiveThread } = useLive()
  useEffect(() => {
    setActiveThread(number)
    return () => {
      setActiveThread(null)
    }
  }, [setActiveThread, number])

  // Seen marks only while the user can see the window: texts that arrive while it is hidden,
  // minimised or behind another window stay unread until it has the focus again.
  // Marked on opening, at each newest text, and each time the window gets the focus.
  useEffect(() => {
    const markIfSeen = () => {
      if (isWindowActive()) markSeen(number, newestIncomingAt)
    }
    markIfSeen()
    window.addEventListener('focus', markIfSeen)
    return () => {
      window.removeEventListener('focus', markIfSeen)
    }
  }, [number, newestId, newestIncomingAt])

  const paneRef = useRef<HTMLDivElement>(null)
  const listRef = useRef<HTMLDivElement>(null)
  useThreadScroll(paneRef, listRef, newestId, shownRows, hasData)

  const title = hidden ? t('messages.hiddenNumber') : number
  return (
    <section aria-label={title} className="flex min-h-0 flex-1 flex-col">
      <header className="flex items-center gap-2 border-b bg-card px-4 py-2.5">
        {/* Room for both lines at all times: the phone's line comes with the texts, and the
            pane below must not move when it does. */}
        <div className="min-h-10 min-w-0 flex-1">
          <h2 dir="auto" className={hidden ? 'truncate font-medium' : 'truncate font-medium select-text'}>
            {title}
          </h2>
          {newest?.deviceName ? (
            <p className="truncate text-xs text-muted-foreground">
              {t('thread.via', { phone: newest.deviceName })}
            </p>
          ) : null}
        </div>
        {hidden ? null : (
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label={t('thread.copyNumber')}
            title={t('thread.copyNumber')}
            onClick={() => {
              copyWithToast(number, t('common.copied'))
            }}
          >
            <Copy aria-hidden />
          </Button>
        )}
      </header>
      <div ref={paneRef} className="pane-scroll relative min-h-0 flex-1 px-4 py-3 [overflow-anchor:none]">
        {hasNextPage ? (
          <div className="flex justify-center pb-2">
            <Button
              variant="ghost"
              size="sm"
              disabled={isFetchingNextPage}
              onClick={() => {
                void fetchNextPage()
              }}
            >
              {t('thread.loadEarlier')}
            </Button>
          </div>
        ) : null}
        {isPending ? (
          <div className="flex flex-col gap-3">
            <Skeleton className="h-10 w-1/2" />
            <Skeleton className="h-10 w-1/3 self-end" />
            <Skeleton className="h-16 w-2/5" />
          </div>
        ) : null}
        {isError ? <p className="py-2 text-sm text-destructive">{t('errors.load')}</p> : null}
        {isSuccess && thread.length === 0 ? (
          <p className="py-8 text-center text-sm text-muted-foreground">{t('thread.noTexts')}</p>
        ) : null}
        <div ref={listRef}>
          {shownRows.map((row) =>
            row.kind === 'day' ? (
              <DaySeparator key={row.key} label={row.label} />
            ) : (
              <MessageBubble key={row.key} message={row.message} showStatus={row.showStatus} />
            ),
          )}
        </div>
      </div>
      {hidden ? (
        <p className="border-t px-4 py-3 text-sm text-muted-foreground">{t('thread.hiddenNumberText')}</p>
      ) : (
        <Composer number={number} history={thread} />
      )}
    </section>
  )
}
