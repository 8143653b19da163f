import { act, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from 'vitest'
import { queryKeys } from '../../../data/query-keys'
import { createQueryClient } from '../../../data/query-client'
import { formatClock } from '../../../data/time-format'
import type { Message } from '../../../data/types'
import { notifyDesktop } from '../../../shell/glue'
import { getReadState, isUnread } from '../../../state/read-state'
import { deferred } from '../../../test/deferred'
import { text, texts } from '../../../test/records'
import { renderSignedIn } from '../../../test/test-harness'
import { modelLayout, stubClipboard, threadBackend, expectCopiedOnlyWhenAccepted } from '../../../test/thread-test-support'
import { ThreadView } from './ThreadView'

const number = '+40722000111'

async function openThread(
  stored: Message[],
  threadNumber = number,
  backend = threadBackend(stored),
  queryClient = createQueryClient(),
) {
  const view = await renderSignedIn(<ThreadView number={threadNumber} />, backend, queryClient)
  return { ...view, backend, queryClient }
}

/** The row of the text with this id. */
function row(id: string): HTMLElement {
  const found = document.querySelector<HTMLElement>(`[data-message-id="${id}"]`)
  if (!found) throw new Error(`no row for ${id}`)
  return found
}

/**
 * Waits until the text's row is drawn with its words. Asked of that row alone: a search by words
 * reads every element of a long thread again at each change of the document.
 */
function drawn(message: Message, options?: { timeout: number }) {
  return waitFor(() => expect(row(message.id)).toHaveTextContent(message.message), options)
}

// Desktop notifications are recorded, not shown; whether the window is active stays real.
vi.mock('../../../shell/glue', async (original) => ({
  ...(await original<typeof import('../../../shell/glue')>()),
  notifyDesktop: vi.fn(async () => {}),
}))
const notified = notifyDesktop as Mock<typeof notifyDesktop>

afterEach(() => {
  notified.mockClear()
})

const pane = () => document.querySelector<HTMLElement>('.pane-scroll')!

describe('thread view header and footer', () => {
  it.each([
    {
      name: 'a number',
      shown: number,
      title: number,
      copy: true,
      note: false,
    },
    {
      name: 'a hidden number',
      shown: '[hidden:0b1f]',
      title: 'Hidden number',
      copy: false,
      note: true,
    },
  ])('$name', async ({ shown, title, copy, note }) => {
    await openThread([text({ phoneNumber: shown, message: 'hello' })], shown)
    await screen.findByText('hello')
    expect(screen.getByRole('heading', { level: 2 })).toHaveTextContent(title)
    expect(screen.getByRole('region', { name: title })).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Copy the number' }) !== null).toBe(copy)
    expect(screen.queryByText("This number is kept only on your phone, so you can't answer from here.") !== null).toBe(note)
    expect(screen.getByText('Through Pixel 8')).toBeInTheDocument()
  })

  it('lays the title and every text out in the direction of their own words', async () => {
    const arabic = 'مرحبا، كيف حالك؟'
    const hebrew = 'שלום!'
    await openThread([text({ message: arabic }), text({ type: 'outgoing', status: 'sent', message: hebrew })])
    await screen.findByText(arabic)
    expect(screen.getByRole('heading', { level: 2 })).toHaveAttribute('dir', 'auto')
    for (const words of [arabic, hebrew]) expect(screen.getByText(words)).toHaveAttribute('dir', 'auto')
  })

  it('names the phone of the newest text only when it has a name', async () => {
    await openThread([text({ deviceName: 'Old phone' }), text({ deviceName: '', message: 'newest' })])
    await screen.findByText('newest')
    expect(screen.queryByText(/^Through /)).toBeNull()
  })
})

describe('thread view states', () => {
  it('shows three placeholders until the first page is there, then the texts', async () => {
    const backend = threadBackend([text({ message: 'first words' })])
    const answer = deferred<unknown>()
    const serve = backend.page
    backend.page = async (...args) => {
      await answer.promise
      return serve(...args)
    }
    await openThread([], number, backend)
    expect(pane().querySelectorAll('[data-slot="skeleton"]')).toHaveLength(3)
    answer.resolve(null)
    await screen.findByText('first words')
    expect(pane().querySelectorAll('[data-slot="skeleton"]')).toHaveLength(0)
  })

  it.each([
    ['an empty conversation', async () => ({ data: [], page: 1, hasMore: false }), 'No texts with this number yet. Write the first one below.', 1],
    ['a failed load', async () => Promise.reject(new Error('refused')), "The texts didn't load.", 3],
  ])('%s', async (_name, page, shown, tries) => {
    const backend = threadBackend()
    backend.page = page
    // A failed load is tried three times before it counts as failed. The data library's back-off
    // between the tries is taken out, so that the test waits on the tries, not on the clock.
    const queryClient = createQueryClient()
    queryClient.setDefaultOptions({ queries: { ...queryClient.getDefaultOptions().queries, retryDelay: 0 } })
    await openThread([], number, backend, queryClient)
    expect(await screen.findByText(shown)).toBeInTheDocument()
    expect(backend.requests.filter((request) => request.startsWith('GET /messages'))).toHaveLength(tries)
  })

  it('loads earlier texts with its button, which is off while the page comes', async () => {
    const user = userEvent.setup()
    const stored = texts(55)
    const backend = threadBackend(stored)
    const { requests } = backend
    await openThread(stored, number, backend)
    await drawn(stored[54]!)
    expect(screen.queryByText(stored[4]!.message)).toBeNull()
    const answer = deferred<unknown>()
    const serve = backend.page
    backend.page = async (...args) => {
      await answer.promise
      return serve(...args)
    }
    const earlier = screen.getByRole('button', { name: 'Show earlier texts' })
    await user.click(earlier)
    expect(earlier).toBeDisabled()
    answer.resolve(null)
    await drawn(stored[0]!)
    expect(screen.queryByText('Show earlier texts')).toBeNull()
    expect(requests).toContain('GET /messages?phoneNumber=%2B40722000111&page=2&limit=50')
  })

  it('shows a text once when one that arrived meanwhile pushed it onto the earlier page too', async () => {
    const user = userEvent.setup()
    const stored = texts(55)
    const backend = threadBackend(stored)
    await openThread(stored, number, backend)
    await drawn(stored[54]!)
    // A new text on the service, not yet fetched: page 2 now starts with the oldest text of page 1.
    backend.stored = [...stored, text({ message: 'arrived meanwhile' })]
    await user.click(screen.getByRole('button', { name: 'Show earlier texts' }))
    await drawn(stored[0]!)
    expect(screen.getAllByText(stored[5]!.message)).toHaveLength(1)
    expect(document.querySelectorAll(`[data-message-id="${stored[5]!.id}"]`)).toHaveLength(1)
  })
})

describe('status display', () => {
  /** The meta line of a text: its time, and the status when one is shown. */
  const meta = (id: string) => row(id).children[1]!
  const clock = formatClock(text().createdAt, 'en')

  it.each([
    ['sent', 'Sent', 'text-muted-foreground'],
    ['delivered', 'Delivered', 'text-muted-foreground'],
    ['pending', 'Waiting', 'text-warning'],
    ['unconfirmed', 'Unconfirmed', 'text-warning'],
    ['failed', 'Failed', 'text-destructive'],
    ['relayed-by-carrier', 'relayed-by-carrier', 'text-warning'],
    ['toString', 'toString', 'text-warning'],
  ])('the newest outgoing text with status %s shows "%s" in %s', async (status, shown, colour) => {
    const newest = text({ type: 'outgoing', status, message: 'newest out' })
    await openThread([text({ type: 'outgoing', status: 'delivered' }), newest, text({ message: 'reply' })])
    await screen.findByText('reply')
    expect(within(meta(newest.id) as HTMLElement).getByText(shown)).toHaveClass(colour)
    expect(meta(newest.id).textContent).toBe(`${clock}· ${shown}`)
  })

  it.each([
    ['delivered', null],
    ['sent', null],
    ['unconfirmed', null],
    ['failed', 'Failed'],
    ['pending', 'Waiting'],
  ])('an older outgoing text with status %s shows %s', async (status, shown) => {
    const older = text({ type: 'outgoing', status })
    await openThread([older, text({ type: 'outgoing', status: 'delivered', message: 'newest out' })])
    await screen.findByText('newest out')
    expect(meta(older.id).textContent).toBe(shown === null ? clock : `${clock}· ${shown}`)
  })

  it('an incoming text never shows a status', async () => {
    const incoming = text({ status: 'failed' })
    await openThread([incoming])
    await screen.findByText(incoming.message)
    expect(meta(incoming.id).textContent).toBe(clock)
  })

  it.each([
    ['with a reason', 'No signal', 'No signal'],
    ['with an empty reason', '', null],
    ['without a reason', undefined, null],
  ])('a failed text %s', async (_name, errorMessage, note) => {
    const failed = text({ type: 'outgoing', status: 'failed', errorMessage })
    await openThread([failed])
    await screen.findByText(failed.message)
    expect(within(row(failed.id)).getByText('Failed')).toBeInTheDocument()
    const paragraph = row(failed.id).querySelector('p')
    expect(paragraph?.textContent ?? null).toBe(note)
    // The reason is small text, as the texts around it, not extra small.
    if (paragraph) {
      expect(paragraph).toHaveClass('text-sm')
      expect(paragraph).not.toHaveClass('text-xs')
    }
  })
})

describe('day separators', () => {
  it('head each local day, hidden from assistive technology and not selectable', async () => {
    // Bucharest is two hours ahead of UTC in December: 22:30 UTC is already the next day there.
    await openThread([
      text({ createdAt: '2026-12-14T09:00:00.000Z', message: 'monday morning' }),
      text({ createdAt: '2026-12-14T21:30:00.000Z', message: 'monday night' }),
      text({ createdAt: '2026-12-14T22:30:00.000Z', message: 'after midnight' }),
      text({ type: 'outgoing', createdAt: '2026-12-15T08:00:00.000Z', message: 'tuesday' }),
      text({ createdAt: '2026-12-17T08:00:00.000Z', receivedAt: '2026-12-17T08:01:00.000Z', message: 'thursday' }),
    ])
    await screen.findByText('thursday')
    const list = pane().lastElementChild!
    const order = [...list.children].map((child) =>
      child.hasAttribute('data-message-id') ? child.querySelector('.rounded-2xl')!.textContent : `[${child.textContent}]`,
    )
    expect(order).toEqual([
      '[Monday, December 14]',
      'monday morning',
      'monday night',
      '[Tuesday, December 15]',
      'after midnight',
      'tuesday',
      '[Thursday, December 17]',
      'thursday',
    ])
    const separators = [...list.children].filter((child) => !child.hasAttribute('data-message-id'))
    for (const separator of separators) {
      expect(separator).toHaveAttribute('aria-hidden', 'true')
      expect(separator).toHaveClass('select-none')
    }
  })
})

describe('copying the number', () => {
  it.each([
    ['accepted', true],
    ['refused', false],
  ])('the clipboard %s', async (_name, accepted) => {
    const user = userEvent.setup()
    await openThread([text({ message: 'hello' })])
    await screen.findByText('hello')
    const answer = deferred<void>()
    const written = stubClipboard(() => answer.promise)
    await user.click(screen.getByRole('button', { name: 'Copy the number' }))
    expect(written).toEqual([number])
    await expectCopiedOnlyWhenAccepted(answer, accepted)
  })
})

describe('the conversation on screen', () => {
  afterEach(() => {
    vi.restoreAllMocks()
  })

  /** The thread with a button that closes it, inside the same providers. */
  function Closable() {
    const [open, setOpen] = useState(true)
    return (
      <>
        <button type="button" onClick={() => setOpen(false)}>
          close
        </button>
        {open ? <ThreadView number={number} /> : null}
      </>
    )
  }

  it('gets no notification for its texts while shown in the active window, and gets them again once closed', async () => {
    const user = userEvent.setup()
    vi.spyOn(document, 'hasFocus').mockReturnValue(true)
    const backend = threadBackend([text({ message: 'hello' })])
    await renderSignedIn(<Closable />, backend)
    await screen.findByText('hello')
    const incoming = (from: string) => {
      backend.live.callbacks?.onIncoming({ from, text: 'news', encrypted: false })
    }
    incoming(number)
    expect(notified).not.toHaveBeenCalled()
    incoming('+15550100200')
    expect(notified).toHaveBeenCalledExactlyOnceWith('+15550100200', 'news')
    notified.mockClear()
    await user.click(screen.getByRole('button', { name: 'close' }))
    incoming(number)
    expect(notified).toHaveBeenCalledExactlyOnceWith(number, 'news')
  })
})

describe('seen marks', () => {
  let active = true
  beforeEach(() => {
    active = true
    vi.spyOn(document, 'hasFocus').mockImplementation(() => active)
  })
  afterEach(() => {
    vi.restoreAllMocks()
  })

  const mark = (of: string) => getReadState().seen[of]

  it('marks the conversation on opening while the window is active', async () => {
    const of = '+40700000001'
    const incoming = text({ phoneNumber: of, message: 'hi' })
    await openThread([incoming], of)
    await screen.findByText('hi')
    expect(mark(of)).toBeDefined()
    expect(isUnread(getReadState(), of, incoming.createdAt)).toBe(false)
  })

  it('marks a text that came while the window was inactive only once the window has the focus again', async () => {
    const of = '+40700000002'
    active = false
    const { backend, queryClient } = await openThread([text({ phoneNumber: of, message: 'first' })], of)
    await screen.findByText('first')
    expect(mark(of)).toBeUndefined()

    // A text whose phone's clock runs ahead of this computer's.
    const later = text({ phoneNumber: of, message: 'later', createdAt: new Date(Date.now() + 3600000).toISOString() })
    backend.stored.push(later)
    await act(() => queryClient.invalidateQueries({ queryKey: queryKeys.messages() }))
    await screen.findByText('later')
    expect(mark(of)).toBeUndefined()

    // Focus while still not active (the page hidden) marks nothing either.
    act(() => {
      window.dispatchEvent(new Event('focus'))
    })
    expect(mark(of)).toBeUndefined()

    active = true
    act(() => {
      window.dispatchEvent(new Event('focus'))
    })
    expect(isUnread(getReadState(), of, later.createdAt)).toBe(false)
  })
})

describe('scrolling', () => {
  // Long threads render slowly in jsdom, the more so while other test files run beside this one.
  const slow = { timeout: 5000 }
  const heights = new Map<string, number>()
  let layout: ReturnType<typeof modelLayout>
  beforeEach(() => {
    heights.clear()
    layout = modelLayout(heights)
  })
  afterEach(() => {
    layout.restore()
  })

  async function arrive(backend: ReturnType<typeof threadBackend>, queryClient: ReturnType<typeof createQueryClient>, sizes: number[]) {
    const arrived = sizes.map((height) => {
      const message = text({ message: `arrived ${height} ${heights.size}` })
      heights.set(message.id, height)
      return message
    })
    backend.stored.push(...arrived)
    await act(() => queryClient.invalidateQueries({ queryKey: queryKeys.messages() }))
    await drawn(arrived.at(-1)!, slow)
  }

  function scrollTo(top: number) {
    act(() => {
      pane().scrollTop = top
      pane().dispatchEvent(new Event('scroll'))
    })
  }

  it.each([
    { name: 'at the bottom, a text taller than the limit', above: 0, sizes: [300], follows: true },
    { name: 'at the bottom, several texts at once', above: 0, sizes: [60, 60, 60], follows: true },
    { name: '100 px above the bottom, a tall text', above: 100, sizes: [400], follows: true },
    { name: '159 px above the bottom', above: 159, sizes: [60], follows: true },
    { name: '160 px above the bottom', above: 160, sizes: [60], follows: false },
    { name: 'reading older texts', above: 700, sizes: [60, 300], follows: false },
  ])('$name: follows = $follows', async ({ above, sizes, follows }) => {
    const stored = texts(30)
    const { backend, queryClient } = await openThread(stored)
    await drawn(stored[29]!, slow)
    expect(layout.distanceToBottom(pane())).toBe(0)
    scrollTo(pane().scrollHeight - pane().clientHeight - above)
    const before = pane().scrollTop
    await arrive(backend, queryClient, sizes)
    if (follows) expect(layout.distanceToBottom(pane())).toBe(0)
    else expect(pane().scrollTop).toBe(before)
  })

  it('opens at the newest text when the first page was already cached', async () => {
    const stored = texts(30)
    const backend = threadBackend(stored)
    const queryClient = createQueryClient()
    queryClient.setQueryData(queryKeys.threadMessages(number), {
      pages: [{ data: [...stored].reverse(), page: 1, hasMore: false }],
      pageParams: [1],
    })
    await renderSignedIn(<ThreadView number={number} />, backend, queryClient)
    expect(screen.getByText(stored[29]!.message)).toBeInTheDocument()
    expect(pane().scrollTop).toBeGreaterThan(0)
    expect(layout.distanceToBottom(pane())).toBe(0)
  })

  it('opens at the newest text when many pages were already loaded, with every text drawn', async () => {
    const stored = texts(90)
    const queryClient = createQueryClient()
    const newestFirst = [...stored].reverse()
    queryClient.setQueryData(queryKeys.threadMessages(number), {
      pages: [0, 1].map((index) => ({ data: newestFirst.slice(index * 50, index * 50 + 50), page: index + 1, hasMore: index < 1 })),
      pageParams: [1, 2],
    })
    await renderSignedIn(<ThreadView number={number} />, threadBackend(stored), queryClient)
    // The older rows come a frame after the newest ones.
    await drawn(stored[0]!, slow)
    expect(row(stored[89]!.id)).toHaveTextContent(stored[89]!.message)
    expect(layout.distanceToBottom(pane())).toBe(0)
  })

  it('opens at the newest text when the first page comes after the placeholders', async () => {
    const stored = texts(30)
    const backend = threadBackend(stored)
    const answer = deferred<unknown>()
    const serve = backend.page
    backend.page = async (...args) => {
      await answer.promise
      return serve(...args)
    }
    await openThread(stored, number, backend)
    answer.resolve(null)
    await drawn(stored[29]!, slow)
    expect(pane().scrollTop).toBeGreaterThan(0)
    expect(layout.distanceToBottom(pane())).toBe(0)
  })

  /** The row at the top of the view and how far below the view's top it starts. */
  function topOfView() {
    const rows = [...pane().lastElementChild!.children] as HTMLElement[]
    const top = rows.find((candidate) => candidate.offsetTop + candidate.offsetHeight > pane().scrollTop)!
    return { top, offset: top.offsetTop - pane().scrollTop }
  }

  it('keeps the text being read in place when earlier texts load above it', async () => {
    const user = userEvent.setup()
    const stored = texts(80)
    await openThread(stored)
    await drawn(stored[79]!, slow)
    scrollTo(125)
    const before = topOfView()
    await user.click(screen.getByRole('button', { name: 'Show earlier texts' }))
    await drawn(stored[0]!, slow)
    expect(topOfView()).toEqual(before)
  })

  it.each([
    ['the view at the very top, a day heading first in it', 0],
    ['a day heading across the top of the view', 50],
  ])('keeps the texts in place when earlier texts of the same day load above them: %s', async (_name, top) => {
    const user = userEvent.setup()
    // One day: the first page's heading goes up above the earlier texts when they come.
    const stored = texts(80)
    await openThread(stored)
    await drawn(stored[79]!, slow)
    scrollTo(top)
    const firstShown = stored[30]!
    const before = row(firstShown.id).offsetTop - pane().scrollTop
    await user.click(screen.getByRole('button', { name: 'Show earlier texts' }))
    await drawn(stored[0]!, slow)
    expect(row(firstShown.id).offsetTop - pane().scrollTop).toBe(before)
    expect(pane().scrollTop).toBeGreaterThan(0)
  })

  describe('when the pane changes height', () => {
    // A ResizeObserver that the test can fire, as the web view does when the composer grows.
    let fire: () => void = () => {}
    const Original = globalThis.ResizeObserver
    beforeEach(() => {
      fire = () => {}
      globalThis.ResizeObserver = class {
        constructor(private readonly callback: ResizeObserverCallback) {}
        observe() {
          fire = () => {
            this.callback([], this as unknown as ResizeObserver)
          }
        }
        unobserve() {}
        disconnect() {
          fire = () => {}
        }
      } as unknown as typeof ResizeObserver
    })
    afterEach(() => {
      globalThis.ResizeObserver = Original
    })

    it.each([
      { name: 'a view at the end stays at the end', above: 0 },
      { name: 'a reader further up keeps the row at the top in place', above: 300 },
    ])('$name', async ({ above }) => {
      const stored = texts(30)
      await openThread(stored)
      await drawn(stored[29]!, slow)
      scrollTo(pane().scrollHeight - pane().clientHeight - above)
      const before = topOfView()
      for (const height of [380, 500]) {
        layout.resize(height)
        act(() => {
          fire()
        })
        if (above === 0) expect(layout.distanceToBottom(pane())).toBe(0)
        else expect(topOfView()).toEqual(before)
      }
    })
  })

  it('keeps the text being read in place when a new text pushes the oldest loaded one out', async () => {
    const user = userEvent.setup()
    const stored = texts(120)
    const { backend, queryClient } = await openThread(stored)
    await drawn(stored[119]!, slow)
    await user.click(screen.getByRole('button', { name: 'Show earlier texts' }))
    await drawn(stored[20]!, slow)
    scrollTo(700)
    const before = topOfView()
    // The reload asks for the same two pages, which now begin one text later.
    await arrive(backend, queryClient, [60])
    await waitFor(() => expect(document.querySelector(`[data-message-id="${stored[20]!.id}"]`)).toBeNull(), slow)
    expect(topOfView()).toEqual(before)
  })
})
