import { act, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { groupConversations } from '../../../data/conversations'
import type { Message, MessagePage } from '../../../data/types'
import { ApiError } from '../../../shell/api-error'
import type { HttpMethod } from '../../../shell/backend-types'
import { startReadMarksAt } from '../../../state/read-state'
import { deferred } from '../../../test/deferred'
import { installFakeShell, removeFakeShell } from '../../../test/fake-shell'
import { ConversationList } from './ConversationList'
import { renderSignedIn, scriptedBackend } from '../../../test/test-harness'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

// The real grouping, watched, to tell when the list works it out again.
vi.mock('../../../data/conversations', async (load) => {
  const real = await load<typeof import('../../../data/conversations')>()
  return { ...real, groupConversations: vi.fn(real.groupConversations) }
})

beforeEach(() => {
  installFakeShell()
})
afterEach(() => {
  removeFakeShell()
})

let nextId = 1

function text(phoneNumber: string, fields: Partial<Message> = {}): Message {
  return {
    id: `m${nextId++}`,
    phoneNumber,
    type: 'incoming',
    message: 'Hello',
    status: 'received',
    createdAt: '2026-01-10T09:00:00.000Z',
    receivedAt: '2026-01-10T09:00:00.000Z',
    isE2EEncrypted: false,
    deviceId: 'phone-1',
    deviceName: 'Pixel',
    ...fields,
  }
}

/** A time of day on 10 January 2026, long before the read marks begin. */
const jan10 = (clock: string) => `2026-01-10T${clock}:00.000Z`

type PageAnswer = MessagePage | Error | Promise<MessagePage>

/**
 * The scripted backend with the recent texts answered page by page: `pages[n]` answers page n
 * (a function is asked anew on every request of that page).
 */
function recentBackend(pages: Record<number, PageAnswer | (() => PageAnswer)>) {
  const backend = scriptedBackend()
  const fallback = backend.adapter.request
  backend.adapter.request = async <T,>(method: HttpMethod, path: string, body?: unknown) => {
    const url = new URL(path, 'http://service.test')
    if (url.pathname === '/messages' && !url.searchParams.has('phoneNumber')) {
      backend.calls.push(`${method} ${path}`)
      const entry = pages[Number(url.searchParams.get('page'))]
      const answer = typeof entry === 'function' ? entry() : entry
      if (answer === undefined) throw new ApiError('Not found', 404, 'NOT_FOUND')
      if (answer instanceof Error) throw answer
      return (await answer) as T
    }
    return fallback<T>(method, path, body)
  }
  return backend
}

/** A failure that the data cache does not try again. */
const refused = () => new ApiError('Bad request', 400, 'BAD_REQUEST')

/**
 * Four conversations, newest first: a US number (the newest text is outgoing), a Romanian one, a
 * hidden number with the digits 7723 inside, and another US number.
 */
const fourConversations: MessagePage = {
  page: 1,
  hasMore: true,
  data: [
    text('+14155550123', { type: 'outgoing', status: 'sent', message: 'See you at six', createdAt: jan10('12:00') }),
    text('+40722111222', { message: 'On my way', receivedAt: jan10('11:00') }),
    text('[hidden 7723]', { message: 'Your code is 1234', receivedAt: jan10('10:00') }),
    text('+14159870000', { message: 'Thanks', receivedAt: jan10('09:00') }),
    text('+14155550123', { message: 'Dinner?', receivedAt: jan10('08:00') }),
  ],
}

interface Handlers {
  onSelect: (number: string) => void
  onNewText: () => void
}

/** The list with the selection kept as the main layout keeps it. */
function SelectingList({ initial = null, handlers }: { initial?: string | null; handlers: Handlers }) {
  const [selected, setSelected] = useState<string | null>(initial)
  return (
    <ConversationList
      selected={selected}
      onSelect={(number) => {
        handlers.onSelect(number)
        setSelected(number)
      }}
      onNewText={handlers.onNewText}
    />
  )
}

async function renderList(backend = recentBackend({ 1: fourConversations }), initial: string | null = null) {
  const handlers = { onSelect: vi.fn<(number: string) => void>(), onNewText: vi.fn<() => void>() }
  const rendered = await renderSignedIn(<SelectingList initial={initial} handlers={handlers} />, backend)
  return { ...rendered, handlers, user: userEvent.setup() }
}

const searchField = () => screen.getByRole('textbox', { name: 'Search or type a number' })

/** The conversation buttons of the list, in order. */
function rowButtons(): HTMLElement[] {
  // Read from the document itself: a query by role works out the role of every element of a long
  // list, which jsdom does slowly.
  const list = document.querySelector('ul, ol, [role="list"]')
  return list ? [...list.querySelectorAll<HTMLElement>('button, [role="button"]')] : []
}

/** The first line's first part of a conversation button: the number or its label. */
const nameOf = (button: HTMLElement) => button.querySelector('span > span')?.textContent ?? ''

/** The rows' names in order. */
function rowNames(): string[] {
  return rowButtons().map(nameOf)
}

/** Matches an accessible name that begins with `name`. */
const beginsWith = (name: string) => new RegExp('^' + name.replace(/[+[\]()]/g, '\\$&'))
const row = (name: string) => screen.getByRole('button', { name: beginsWith(name) })
const writeEntry = () => screen.queryByRole('button', { name: /^Write to / })
const noMatch = () => screen.queryByText('No recent conversation with this number.')
const loadOlder = () => screen.queryByRole('button', { name: 'Show older conversations' })

describe('conversation list', () => {
  it('lists the conversations newest first, a hidden number under its label', async () => {
    await renderList()
    await screen.findByRole('button', { name: /^\+14155550123/ })
    expect(rowNames()).toEqual(['+14155550123', '+40722111222', 'Hidden number', '+14159870000'])
    expect(row('+14155550123')).toHaveTextContent('You: See you at six')
    expect(row('Hidden number')).toHaveTextContent('Your code is 1234')
  })

  describe('search', () => {
    it.each([
      // search, rows shown, entry to write to, "no match" line, "load older" button
      ['', ['+14155550123', '+40722111222', 'Hidden number', '+14159870000'], null, false, true],
      ['+1 415', ['+14155550123', '+14159870000'], null, false, false],
      ['(415) 555-0123', ['+14155550123'], 'Write to 4155550123', false, false],
      ['+14155550123', ['+14155550123'], null, false, false],
      ['+ 1 415 555 0123', ['+14155550123'], null, false, false],
      ['  +40 722-111-222 ', ['+40722111222'], null, false, false],
      ['0722 111 222', ['+40722111222'], 'Write to 0722111222', false, false],
      ['98765', [], null, true, false],
      ['987654', [], 'Write to 987654', false, false],
      ['+987654', [], 'Write to +987654', false, false],
      ['dana', ['+14155550123', '+40722111222', 'Hidden number', '+14159870000'], null, false, true],
      ['hidden', ['+14155550123', '+40722111222', 'Hidden number', '+14159870000'], null, false, true],
      ['7723', ['Hidden number'], null, false, false],
      ['1234', [], null, true, false],
    ])('%j shows %j, entry %j, no-match %s, load older %s', async (search, rows, entry, noMatchShown, olderShown) => {
      const { user } = await renderList()
      await screen.findByRole('button', { name: /^\+14155550123/ })
      if (search !== '') await user.type(searchField(), search)
      expect(searchField()).toHaveValue(search)
      expect(rowNames()).toEqual(rows)
      expect(writeEntry()?.textContent ?? null).toBe(entry)
      expect(noMatch() !== null).toBe(noMatchShown)
      expect(loadOlder() !== null).toBe(olderShown)
    })

    it('writes to the typed number: the entry opens it and empties the search', async () => {
      const { user, handlers } = await renderList()
      await screen.findByRole('button', { name: /^\+14155550123/ })
      await user.type(searchField(), '(415) 555-0123')
      await user.click(screen.getByRole('button', { name: 'Write to 4155550123' }))
      expect(handlers.onSelect).toHaveBeenCalledExactlyOnceWith('4155550123')
      expect(searchField()).toHaveValue('')
      expect(rowNames()).toHaveLength(4)
    })

    it('does nothing on Enter', async () => {
      const { user, handlers } = await renderList()
      await screen.findByRole('button', { name: /^\+14155550123/ })
      await user.type(searchField(), '987654{Enter}')
      expect(handlers.onSelect).not.toHaveBeenCalled()
      expect(handlers.onNewText).not.toHaveBeenCalled()
      expect(searchField()).toHaveValue('987654')
      expect(writeEntry()).toHaveTextContent('Write to 987654')
    })

    it('shows the results of a changed search from the top of the list', async () => {
      const { user } = await renderList()
      const firstRow = await screen.findByRole('button', { name: /^\+14155550123/ })
      const pane = firstRow.closest('.pane-scroll') as HTMLElement
      // The test document has no layout; an own property stands in for the scrolled position.
      Object.defineProperty(pane, 'scrollTop', { value: 480, writable: true })
      await user.type(searchField(), '4')
      expect(pane.scrollTop).toBe(0)
      pane.scrollTop = 480
      await user.clear(searchField())
      expect(pane.scrollTop).toBe(0)
    })

    it('groups the texts again when a page arrives, never for a keystroke', async () => {
      const grouping = vi.mocked(groupConversations)
      const { user } = await renderList(
        recentBackend({ 1: fourConversations, 2: { page: 2, hasMore: false, data: [text('+40733000000')] } }),
      )
      await screen.findByRole('button', { name: /^\+14155550123/ })
      grouping.mockClear()
      await user.type(searchField(), '(415) 555-01')
      await user.clear(searchField())
      expect(grouping).not.toHaveBeenCalled()
      await user.click(screen.getByRole('button', { name: 'Show older conversations' }))
      await screen.findByRole('button', { name: /^\+40733000000/ })
      expect(grouping).toHaveBeenCalled()
    })

    it('searches only the conversations loaded so far, without asking the server', async () => {
      const { user, backend } = await renderList()
      await screen.findByRole('button', { name: /^\+14155550123/ })
      const before = [...backend.calls]
      await user.type(searchField(), '0199 888')
      expect(backend.calls).toEqual(before)
    })
  })

  it('selects a row by its stored number, a hidden one as well, and marks it current', async () => {
    const { user, handlers } = await renderList()
    await screen.findByRole('button', { name: /^\+14155550123/ })
    for (const button of screen.getAllByRole('button')) expect(button).not.toHaveAttribute('aria-current')
    await user.click(row('Hidden number'))
    expect(handlers.onSelect).toHaveBeenLastCalledWith('[hidden 7723]')
    expect(row('Hidden number')).toHaveAttribute('aria-current', 'true')
    await user.click(row('+40722111222'))
    expect(handlers.onSelect).toHaveBeenLastCalledWith('+40722111222')
    expect(row('+40722111222')).toHaveAttribute('aria-current', 'true')
    expect(row('Hidden number')).not.toHaveAttribute('aria-current')
  })

  it('opens New text from the icon button', async () => {
    const { user, handlers } = await renderList()
    const button = screen.getByRole('button', { name: 'New text' })
    expect(button).toHaveAttribute('title', 'New text')
    await user.click(button)
    expect(handlers.onNewText).toHaveBeenCalledOnce()
  })

  describe('unread rows', () => {
    // The read marks begin at the newest incoming text of the first recent page loaded in this
    // run (in a run of the whole file, an earlier test's); the texts below came after that.
    beforeEach(() => {
      startReadMarksAt(jan10('12:00'))
    })
    const later = new Date(Date.now() + 3600000).toISOString()
    const page: MessagePage = {
      page: 1,
      hasMore: false,
      data: [
        text('+40711000001', { receivedAt: later, message: 'New one' }),
        text('+40711000002', { type: 'outgoing', status: 'sent', createdAt: later, message: 'Mine only' }),
        text('+40711000003', { receivedAt: jan10('10:00'), message: 'Seen long ago' }),
      ],
    }

    it.each([
      // selected conversation, rows that show as unread
      [null, ['+40711000001']],
      ['+40711000001', []],
      ['+40711000003', ['+40711000001']],
    ])('with %j open, unread: %j', async (selected, unread) => {
      await renderList(recentBackend({ 1: page }), selected)
      await screen.findByRole('button', { name: /^\+40711000001/ })
      const withDot = ['+40711000001', '+40711000002', '+40711000003'].filter(
        (number) => within(row(number)).queryByRole('img', { name: 'Unread' }) !== null,
      )
      expect(withDot).toEqual(unread)
    })

    it('an unread row stops showing as unread as soon as it is opened', async () => {
      const { user } = await renderList(recentBackend({ 1: page }))
      await screen.findByRole('button', { name: /^\+40711000001/ })
      expect(within(row('+40711000001')).getByRole('img', { name: 'Unread' })).toBeInTheDocument()
      await user.click(row('+40711000001'))
      expect(within(row('+40711000001')).queryByRole('img', { name: 'Unread' })).toBeNull()
    })
  })

  describe('loading and failures', () => {
    it('shows four placeholders while the first page loads, then the rows', async () => {
      const first = deferred<MessagePage>()
      await renderList(recentBackend({ 1: first.promise }))
      expect(document.querySelectorAll('[data-slot="skeleton"]')).toHaveLength(4)
      expect(screen.queryByText('No conversations yet')).toBeNull()
      await act(async () => {
        first.resolve(fourConversations)
      })
      await screen.findByRole('button', { name: /^\+14155550123/ })
      expect(document.querySelectorAll('[data-slot="skeleton"]')).toHaveLength(0)
    })

    it('shows the empty block for an account without texts, with and without a search', async () => {
      const { user } = await renderList(recentBackend({ 1: { page: 1, hasMore: false, data: [] } }))
      expect(await screen.findByText('No conversations yet')).toBeInTheDocument()
      expect(screen.getByText(/The texts you send through Corvantis appear here/)).toBeInTheDocument()
      await user.type(searchField(), '12345')
      expect(screen.getByText('No conversations yet')).toBeInTheDocument()
      expect(noMatch()).toBeNull()
      await user.type(searchField(), '6')
      expect(writeEntry()).toHaveTextContent('Write to 123456')
    })

    it('shows the error line alone when the first page fails', async () => {
      await renderList(recentBackend({ 1: refused() }))
      expect(await screen.findByText("The texts didn't load.")).toBeInTheDocument()
      expect(document.querySelectorAll('[data-slot="skeleton"]')).toHaveLength(0)
      expect(screen.queryByText('No conversations yet')).toBeNull()
      expect(loadOlder()).toBeNull()
    })

    it('loads older pages on request, disabled while one loads, until there are no more', async () => {
      const second = deferred<MessagePage>()
      const { user, backend } = await renderList(recentBackend({ 1: fourConversations, 2: second.promise }))
      await user.click(await screen.findByRole('button', { name: 'Show older conversations' }))
      expect(loadOlder()).toBeDisabled()
      await act(async () => {
        second.resolve({ page: 2, hasMore: false, data: [text('+40733000000', { receivedAt: jan10('07:00') })] })
      })
      await screen.findByRole('button', { name: /^\+40733000000/ })
      expect(rowNames()).toEqual(['+14155550123', '+40722111222', 'Hidden number', '+14159870000', '+40733000000'])
      expect(loadOlder()).toBeNull()
      expect(backend.calls.filter((call) => call.startsWith('GET /messages'))).toEqual([
        'GET /messages?page=1&limit=100',
        'GET /messages?page=2&limit=100',
      ])
    })

    it('keeps the loaded conversations under the error line when an older page fails, until one loads', async () => {
      let failSecond = true
      const second = () =>
        failSecond ? refused() : { page: 2, hasMore: false, data: [text('+40733000000', { receivedAt: jan10('07:00') })] }
      const { user } = await renderList(recentBackend({ 1: fourConversations, 2: second }))
      await user.click(await screen.findByRole('button', { name: 'Show older conversations' }))
      expect(await screen.findByText("The texts didn't load.")).toBeInTheDocument()
      expect(rowNames()).toEqual(['+14155550123', '+40722111222', 'Hidden number', '+14159870000'])
      failSecond = false
      await user.click(screen.getByRole('button', { name: 'Show older conversations' }))
      await screen.findByRole('button', { name: /^\+40733000000/ })
      await waitFor(() => expect(screen.queryByText("The texts didn't load.")).toBeNull())
    })
  })
})

describe('a long list', () => {
  /** 150 conversations, newest first: +40700000000, +40700000001, ... */
  const numberAt = (index: number) => `+407000${String(index).padStart(5, '0')}`
  const longPage: MessagePage = {
    page: 1,
    hasMore: true,
    data: Array.from({ length: 150 }, (_, index) =>
      text(numberAt(index), { receivedAt: new Date(Date.UTC(2026, 0, 10, 12) - index * 60000).toISOString() }),
    ),
  }
  // These tests find a row by its first line, as `rowNames` reads it, and check the focused row on
  // the element itself: finding a row by its accessible name names every drawn row, and jsdom takes
  // tens of milliseconds for each, as its preview carries dir="auto".
  const drawnRow = (index: number) => {
    const found = rowButtons().find((button) => nameOf(button) === numberAt(index))
    if (!found) throw new Error(`row ${index} is not drawn`)
    return found
  }
  const item = (index: number) => drawnRow(index).closest('li')
  const firstRowDrawn = () => waitFor(() => drawnRow(0))
  /** The focus is on the row of the conversation at `index`. */
  const expectFocusOn = (index: number) => {
    const focused = document.activeElement
    expect(focused).toHaveRole('button')
    expect(focused).toHaveAccessibleName(beginsWith(numberAt(index)))
    expect(focused?.closest('li')).toHaveAttribute('aria-posinset', String(index + 1))
  }

  /** A layout for the test document: rows 66 px high (68 px apart), a pane 340 px high. */
  function fakeLayout(pane: HTMLElement) {
    const rowHeight = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.localName === 'li' ? 66 : 0
    })
    Object.defineProperty(pane, 'clientHeight', { value: 340, configurable: true })
    Object.defineProperty(pane, 'scrollTop', { value: 0, writable: true })
    return rowHeight
  }
  const scrollTo = (pane: HTMLElement, top: number) => {
    act(() => {
      pane.scrollTop = top
      pane.dispatchEvent(new Event('scroll'))
    })
  }

  it('draws a bounded first window without layout, each row telling its place in the whole list', async () => {
    await renderList(recentBackend({ 1: longPage }))
    await firstRowDrawn()
    const names = rowNames()
    expect(names[0]).toBe(numberAt(0))
    expect(names.length).toBeLessThan(150)
    expect(names).toEqual(names.map((_, index) => numberAt(index)))
    expect(item(0)).toHaveAttribute('aria-setsize', '150')
    expect(item(0)).toHaveAttribute('aria-posinset', '1')
    expect(rowNames()).not.toContain(numberAt(149))
    // Found by its text and then checked by name: a query by name over the whole long list works
    // out the name of every drawn row.
    const older = [...document.querySelectorAll('button')].find(
      (button) => button.textContent?.trim() === 'Show older conversations',
    )
    expect(older).toHaveAccessibleName('Show older conversations')
  })

  it('reaches every row by Tab in order, and back by Shift+Tab, beyond the drawn window', async () => {
    const { user } = await renderList(recentBackend({ 1: longPage }))
    await firstRowDrawn()
    const lastDrawn = rowNames().length - 1
    act(() => {
      drawnRow(lastDrawn).focus()
    })
    for (let index = lastDrawn + 1; index < lastDrawn + 4; index++) {
      await user.tab()
      expectFocusOn(index)
    }
    for (let index = lastDrawn + 2; index >= lastDrawn - 1; index--) {
      await user.tab({ shift: true })
      expectFocusOn(index)
    }
  })

  it('draws the rows around the scroll position, keeps the focused row when scrolled away, and Tab goes on from it', async () => {
    const { user } = await renderList(recentBackend({ 1: longPage }))
    const pane = (await firstRowDrawn()).closest('.pane-scroll') as HTMLElement
    const rowHeight = fakeLayout(pane)
    try {
      scrollTo(pane, 100 * 68)
      const names = rowNames()
      expect(names).toContain(numberAt(100))
      expect(names).toContain(numberAt(104))
      expect(names).not.toContain(numberAt(0))
      expect(names).not.toContain(numberAt(149))
      expect(item(100)).toHaveStyle({ top: `${100 * 68}px` })

      act(() => {
        drawnRow(102).focus()
      })
      scrollTo(pane, 0)
      expect(rowNames()).toContain(numberAt(0))
      expectFocusOn(102)
      await user.tab()
      expectFocusOn(103)
      // The list scrolled the row into view: its bottom at the pane's bottom.
      expect(pane.scrollTop).toBe(103 * 68 + 66 - 340)

      // A new search starts at the top again.
      await user.type(searchField(), '4')
      expect(pane.scrollTop).toBe(0)
      expect(rowNames()[0]).toBe(numberAt(0))
    } finally {
      rowHeight.mockRestore()
    }
  })
})
