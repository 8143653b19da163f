import { PenLine, Search } from 'lucide-react'
import { memo, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { groupConversations, messageTime } from '../../../data/conversations'
import { useRecentMessages } from '../../../data/queries'
import { formatListTime } from '../../../data/time-format'
import type { Conversation } from '../../../data/types'
import { normalizeNumber } from '../../../live/sms'
import { Button } from '../../../kit/button'
import { cn } from '../../../kit/cn'
import { Input } from '../../../kit/input'
import { Skeleton } from '../../../kit/skeleton'
import { type Language, languageOf } from '../../../shell/language'
import { isUnread, useReadState } from '../../../state/read-state'
import { ConversationPreview } from './ConversationPreview'
import { rowRange, scrollTopShowing, useScrollView } from './row-window'

export interface ConversationListProps {
  /** The number of the open conversation, if one is open. */
  selected: string | null
  /** Opens the conversation with a number. */
  onSelect: (number: string) => void
  /** Opens the New text dialog. */
  onNewText: () => void
}

/** A conversation with the digits of its number, worked out once per grouping. */
interface ListedConversation {
  conversation: Conversation
  digits: string
}

/** From this many digits on, the search offers to write to the typed number. */
const writableDigits = 6

/** The space between two rows (0.125rem), in CSS pixels. */
const rowGapPx = 2

function digitsOf(text: string): string {
  return text.replace(/[^0-9]/g, '')
}

/**
 * The sidebar's conversations, newest first, with a search by the digits of a number that also
 * offers to write to a number typed in full.
 */
export function ConversationList({ selected, onSelect, onNewText }: ConversationListProps) {
  const { t, i18n } = useTranslation()
  const language = languageOf(i18n.language)
  const [search, setSearch] = useState('')
  const scrollArea = useRef<HTMLDivElement>(null)
  const recent = useRecentMessages()
  const readState = useReadState()

  // Grouping walks every loaded text, so it runs only when the loaded pages change; the search
  // below filters the grouped list on each render, which costs one substring test per row.
  const pages = recent.data?.pages
  const { listed, numbers } = useMemo(() => {
    const conversations = groupConversations(pages ? pages.flatMap((page) => page.data) : [])
    return {
      listed: conversations.map(
        (conversation): ListedConversation => ({ conversation, digits: digitsOf(conversation.number) }),
      ),
      numbers: new Set(conversations.map((conversation) => conversation.number)),
    }
  }, [pages])

  const searchDigits = digitsOf(search)
  const shown = useMemo(
    () => (searchDigits === '' ? listed : listed.filter((entry) => entry.digits.includes(searchDigits))),
    [listed, searchDigits],
  )
  const numberToWrite = searchDigits.length >= writableDigits ? normalizeNumber(search) : null
  const exactMatch = numberToWrite !== null && numbers.has(numberToWrite)
  const firstPageLoaded = pages !== undefined

  // Only the rows in and near the visible part of the scroll area are drawn; the list keeps the
  // height of all of them, so the scroll bar stays true. The row that has the focus is drawn
  // wherever it is, so scrolling away from it never drops the focus.
  const list = useRef<HTMLUListElement>(null)
  const { view, measure } = useScrollView(scrollArea, list, rowGapPx)
  const [focused, setFocused] = useState<string | null>(null)
  const range = rowRange(view, shown.length)
  const drawn: number[] = []
  const focusedIndex = focused === null ? -1 : shown.findIndex((entry) => entry.conversation.number === focused)
  if (focusedIndex >= 0 && focusedIndex < range.start) drawn.push(focusedIndex)
  for (let index = range.start; index < range.end; index++) drawn.push(index)
  if (focusedIndex >= range.end) drawn.push(focusedIndex)
  // Before the first row is measured, rows take their natural height one below the other.
  const stride = view.stride

  // The list's offset and row height move with what stands above it and with the font size.
  useLayoutEffect(() => {
    measure()
  })

  /** Focus that Tab moves onto a row not drawn yet, handed over once that row is drawn. */
  const pendingFocus = useRef<string | null>(null)
  useLayoutEffect(() => {
    const number = pendingFocus.current
    if (number === null) return
    const button = list.current?.querySelector<HTMLElement>(`li[data-number="${CSS.escape(number)}"] button`)
    if (button) {
      pendingFocus.current = null
      button.focus()
    }
  })

  /**
   * Tab and Shift+Tab walk the rows in order. The browser moves the focus to the next drawn row,
   * which is the right one unless the row before or after the focused one is not drawn (the
   * focused row was scrolled out of the window): then the list scrolls that row into view and
   * focuses it itself.
   */
  const onRowKeyDown = (event: KeyboardEvent<HTMLUListElement>) => {
    if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return
    const item = (event.target as HTMLElement).closest('li')
    const index = Number(item?.dataset.index)
    if (!Number.isInteger(index)) return
    const target = index + (event.shiftKey ? -1 : 1)
    if (target < 0 || target >= shown.length || drawn.includes(target)) return
    event.preventDefault()
    const entry = shown[target]
    if (!entry) return
    const number = entry.conversation.number
    pendingFocus.current = number
    setFocused(number)
    const area = scrollArea.current
    if (area && view.stride > 0) {
      area.scrollTop = scrollTopShowing(view, target, view.stride - rowGapPx)
      measure()
    }
  }

  /** A new search shows its results from the top, wherever the list was scrolled before. */
  const changeSearch = (text: string) => {
    setSearch(text)
    if (scrollArea.current) scrollArea.current.scrollTop = 0
    measure()
  }

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex items-center gap-2 p-3">
        <div className="relative min-w-0 flex-1">
          <Search
            aria-hidden
            className="pointer-events-none absolute top-1/2 left-2.5 size-4 -translate-y-1/2 text-muted-foreground"
          />
          <Input
            type="text"
            value={search}
            onChange={(event) => {
              changeSearch(event.target.value)
            }}
            aria-label={t('threads.search')}
            placeholder={t('threads.search')}
            autoComplete="off"
            spellCheck={false}
            className="h-9 pl-8"
          />
        </div>
        <Button
          size="icon"
          className="size-9"
          aria-label={t('threads.newText')}
          title={t('threads.newText')}
          onClick={onNewText}
        >
          <PenLine />
        </Button>
      </div>
      <div
        ref={scrollArea}
        className="pane-scroll relative min-h-0 flex-1 px-2 pb-2" aria-busy={recent.isPending && !recent.isError}
      >
        {recent.isPending && !recent.isError && (
          <div className="flex flex-col gap-2">
            {[0, 1, 2, 3].map((index) => (
              <Skeleton key={index} className="h-14 w-full" />
            ))}
          </div>
        )}
        {recent.isError && <p className="px-3 py-2 text-sm text-destructive">{t('errors.load')}</p>}
        {numberToWrite !== null && !exactMatch && (
          <button
            type="button"
            className="mb-0.5 flex w-full items-center gap-2 rounded-lg px-3 py-2.5 text-left text-sm font-medium text-primary outline-none select-none hover:bg-sidebar-accent/60 focus-visible:ring-3 focus-visible:ring-ring/50"
            onClick={() => {
              onSelect(numberToWrite)
              changeSearch('')
            }}
          >
            <PenLine aria-hidden className="size-4 shrink-0" />
            <span className="min-w-0 truncate">{t('threads.openNumber', { number: numberToWrite })}</span>
          </button>
        )}
        {firstPageLoaded && listed.length === 0 && (
          <div className="flex flex-col items-center gap-1 px-4 py-10 text-center">
            <p className="font-medium">{t('threads.empty')}</p>
            <p className="text-sm text-muted-foreground">{t('threads.emptyText')}</p>
          </div>
        )}
        {firstPageLoaded && listed.length > 0 && shown.length === 0 && numberToWrite === null && (
          <p className="px-4 py-6 text-center text-sm text-muted-foreground">{t('threads.noMatch')}</p>
        )}
        {shown.length > 0 && (
          <ul
            ref={list}
            className={cn('relative', stride > 0 ? 'block' : 'flex flex-col gap-0.5')}
            style={stride > 0 ? { height: shown.length * stride - rowGapPx } : undefined}
            onFocus={(event) => {
              const item = (event.target as HTMLElement).closest('li')
              if (item?.dataset.number !== undefined) setFocused(item.dataset.number)
            }}
            onBlur={(event) => {
              if (!(event.relatedTarget instanceof Node && event.currentTarget.contains(event.relatedTarget))) {
                setFocused(null)
              }
            }}
            onKeyDown={onRowKeyDown}
          >
            {drawn.map((index) => {
              const entry = shown[index]
              if (!entry) return null
              const { conversation } = entry
              const isSelected = conversation.number === selected
              return (
                <li
                  key={conversation.number}
                  data-index={index}
                  data-number={conversation.number}
                  aria-setsize={shown.length}
                  aria-posinset={index + 1}
                  className={stride > 0 ? 'absolute inset-x-0' : undefined}
                  style={stride > 0 ? { top: index * stride } : undefined}
                >
                  <ConversationRow
                    conversation={conversation}
                    selected={isSelected}
                    unread={!isSelected && isUnread(readState, conversation.number, conversation.lastIncomingAt)}
                    language={language}
                    onSelect={onSelect}
                  />
                </li>
              )
            })}
          </ul>
        )}
        {recent.hasNextPage && searchDigits === '' && (
          <div className="flex justify-center pt-2">
            <Button
              variant="ghost"
              size="sm"
              disabled={recent.isFetchingNextPage}
              onClick={() => {
                void recent.fetchNextPage()
              }}
            >
              {t('threads.loadOlder')}
            </Button>
          </div>
        )}
      </div>
    </div>
  )
}

interface ConversationRowProps {
  conversation: Conversation
  selected: boolean
  unread: boolean
  language: Language
  onSelect: (number: string) => void
}

/**
 * One conversation. Rows re-render only when their own conversation, selection or unread state
 * changes, so scrolling or a keystroke in the search builds only the rows that come into view.
 */
const ConversationRow = memo(function ConversationRow({
  conversation,
  selected,
  unread,
  language,
  onSelect,
}: ConversationRowProps) {
  const { t } = useTranslation()
  return (
    <button
      type="button"
      aria-current={selected ? 'true' : undefined}
      className={cn(
        'flex w-full flex-col rounded-lg px-3 py-2.5 text-left outline-none select-none hover:bg-sidebar-accent/60 focus-visible:ring-3 focus-visible:ring-ring/50',
        selected && 'bg-sidebar-accent text-sidebar-accent-foreground hover:bg-sidebar-accent',
      )}
      onClick={() => {
        onSelect(conversation.number)
      }}
    >
      <span className="flex w-full items-baseline justify-between gap-2">
        <span className={cn('min-w-0 truncate', unread ? 'font-semibold' : 'font-medium')}>
          {conversation.hidden ? t('messages.hiddenNumber') : conversation.number}
        </span>
        <span className={cn('shrink-0 text-xs', unread ? 'font-semibold text-primary' : 'text-muted-foreground')}>
          {formatListTime(messageTime(conversation.last), language)}
        </span>
      </span>
      <span
        className={cn(
          'mt-0.5 flex w-full items-center gap-2 text-sm',
          unread ? 'text-foreground' : 'text-muted-foreground',
        )}
      >
        <ConversationPreview thread={conversation} />
        {unread && (
          <span role="img" aria-label={t('threads.unread')} className="ml-auto size-2 shrink-0 rounded-full bg-primary" />
        )}
      </span>
    </button>
  )
})
