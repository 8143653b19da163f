import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { useRecentMessages, useThreadMessages } from '../../data/queries'
import type { Message, MessagePage } from '../../data/types'
import type { HttpMethod } from '../../shell/backend-types'
import { text } from '../../test/records'
import { MainLayout } from './MainLayout'
import { installLayoutShellForEachTest, renderSignedIn, scriptedBackend } from '../../test/test-harness'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

// The conversations whose view fails to draw, as a fault in the thread view would make it.
const failingThreads = vi.hoisted(() => new Set<string>())
// A text that the panes fail to draw, as a fault that some data brings out would make them.
const poison = 'a text the panes cannot draw'
const holdsPoison = (pages: readonly MessagePage[] | undefined) =>
  pages?.some((page) => page.data.some((message) => message.message === poison)) === true
vi.mock('./thread/ThreadView', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./thread/ThreadView')>()
  return {
    ...actual,
    ThreadView: (props: { number: string }) => {
      if (failingThreads.has(props.number)) throw new Error('the thread failed to draw')
      if (holdsPoison(useThreadMessages(props.number).data?.pages)) throw new Error('a text failed to draw')
      return <actual.ThreadView {...props} />
    },
  }
})
vi.mock('./conversations/ConversationList', async (importOriginal) => {
  const actual = await importOriginal<typeof import('./conversations/ConversationList')>()
  return {
    ...actual,
    ConversationList: (props: Parameters<typeof actual.ConversationList>[0]) => {
      if (holdsPoison(useRecentMessages().data?.pages)) throw new Error('a conversation failed to draw')
      return <actual.ConversationList {...props} />
    },
  }
})

afterEach(() => {
  failingThreads.clear()
})

installLayoutShellForEachTest()

/** The layout with a text field beside it, standing in for the search field and the composer. */
function WithField() {
  return (
    <>
      <input aria-label="field" />
      <MainLayout />
    </>
  )
}

const newTextDialog = () => screen.queryByRole('dialog', { name: 'New text' })

describe('main layout', () => {
  it('shows the empty pane, whose button opens New text', async () => {
    const user = userEvent.setup()
    await renderSignedIn(<MainLayout />)
    const main = screen.getByRole('main')
    expect(main).toHaveTextContent('Choose a conversation')
    expect(main).toHaveTextContent('Or write to a new number.')
    expect(newTextDialog()).toBeNull()
    await user.click(within(main).getByRole('button', { name: 'New text' }))
    expect(await screen.findByRole('dialog', { name: 'New text' })).toBeInTheDocument()
  })

  describe('Ctrl/Cmd+N', () => {
    it.each([
      ['Ctrl+N', { key: 'n', ctrlKey: true }],
      ['Ctrl+Shift+N', { key: 'N', ctrlKey: true, shiftKey: true }],
      ['Cmd+N', { key: 'n', metaKey: true }],
      ['Ctrl+Alt+N', { key: 'n', ctrlKey: true, altKey: true }],
    ])('%s opens New text from anywhere and stops the browser\'s own action', async (_name, press) => {
      await renderSignedIn(<WithField />)
      for (const target of [document.body, screen.getByRole('textbox', { name: 'field' })]) {
        target.focus()
        const event = new KeyboardEvent('keydown', { ...press, bubbles: true, cancelable: true })
        act(() => {
          target.dispatchEvent(event)
        })
        expect(event.defaultPrevented).toBe(true)
        expect(await screen.findByRole('dialog', { name: 'New text' })).toBeInTheDocument()
        act(() => {
          fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' })
        })
        await waitFor(() => expect(newTextDialog()).toBeNull())
      }
    })

    it('opens New text also while Settings is open', async () => {
      const user = userEvent.setup()
      await renderSignedIn(<MainLayout />)
      await user.click(screen.getByRole('button', { name: 'Settings' }))
      await screen.findByRole('dialog', { name: 'Settings' })
      await user.keyboard('{Control>}n{/Control}')
      expect(await screen.findByRole('dialog', { name: 'New text' })).toBeInTheDocument()
    })

    it.each([
      ['n alone', 'n', 'n'],
      ['Shift+N', '{Shift>}N{/Shift}', 'N'],
      // The test's keyboard types nothing while Alt is held; only the dialog counts here.
      ['Alt+N', '{Alt>}n{/Alt}', null],
      ['Ctrl+M', '{Control>}m{/Control}', ''],
    ])('%s types as usual and opens nothing', async (_name, keys, typed) => {
      const user = userEvent.setup()
      await renderSignedIn(<WithField />)
      const field = screen.getByRole('textbox', { name: 'field' })
      await user.click(field)
      await user.keyboard(keys)
      if (typed !== null) expect(field).toHaveValue(typed)
      expect(newTextDialog()).toBeNull()
    })

    it('stops listening when the layout leaves', async () => {
      const { unmount } = await renderSignedIn(<WithField />)
      unmount()
      const event = new KeyboardEvent('keydown', { key: 'n', ctrlKey: true, bubbles: true, cancelable: true })
      window.dispatchEvent(event)
      expect(event.defaultPrevented).toBe(false)
    })
  })

  describe('main pane', () => {
    const failing = '+14155550123'
    const other = '+40722555019'

    async function openNumber(user: ReturnType<typeof userEvent.setup>, number: string) {
      const search = screen.getByRole('textbox', { name: 'Search or type a number' })
      await user.clear(search)
      await user.type(search, number)
      await user.click(await screen.findByRole('button', { name: `Write to ${number}` }))
    }

    function silenceCrashReports() {
      // React and the boundary both report the caught error; keep the test output readable.
      vi.spyOn(console, 'error').mockImplementation(() => {})
    }

    it('draws the next conversation opened after one failed to draw', async () => {
      silenceCrashReports()
      const user = userEvent.setup()
      failingThreads.add(failing)
      await renderSignedIn(<MainLayout />)
      const main = screen.getByRole('main')
      await openNumber(user, failing)
      expect(within(main).getByRole('alert')).toHaveTextContent('Something went wrong')

      await openNumber(user, other)
      expect(await within(main).findByRole('region', { name: other })).toBeInTheDocument()
      expect(within(main).queryByRole('alert')).toBeNull()
    })

    it("draws a failed conversation again from its notice's button, keeping the rest of the window", async () => {
      silenceCrashReports()
      const user = userEvent.setup()
      failingThreads.add(failing)
      await renderSignedIn(<MainLayout />)
      const main = screen.getByRole('main')
      await openNumber(user, failing)
      const search = screen.getByRole('textbox', { name: 'Search or type a number' })
      await user.type(search, '99')

      failingThreads.delete(failing)
      await user.click(within(main).getByRole('button', { name: 'Reload' }))
      expect(await within(main).findByRole('region', { name: failing })).toBeInTheDocument()
      expect(within(main).queryByRole('alert')).toBeNull()
      // Drawn afresh in place: what the sidebar held stays.
      expect(search).toHaveValue('99')
    })
  })

  describe('a pane drawn again', () => {
    /** A backend that serves `lists.recent` as the recent texts and `lists.thread` as any conversation's. */
    function servingTexts(lists: { recent: Message[]; thread: Message[] }) {
      const backend = scriptedBackend()
      const answer = backend.adapter.request
      backend.adapter = {
        ...backend.adapter,
        request: async <T,>(method: HttpMethod, path: string, body?: unknown): Promise<T> => {
          const url = new URL(path, 'http://service.test')
          if (url.pathname !== '/messages') return answer<T>(method, path, body)
          backend.calls.push(`${method} ${path}`)
          const data = url.searchParams.has('phoneNumber') ? lists.thread : lists.recent
          return { data, page: 1, hasMore: false } as T
        },
      }
      return backend
    }

    it.each([
      ['the conversation', 'main', 'thread'],
      ['the sidebar', 'complementary', 'recent'],
    ] as const)('loads the data of %s again before it draws it, so a fault of that data does not come back', async (_name, pane, list) => {
      vi.spyOn(console, 'error').mockImplementation(() => {})
      const user = userEvent.setup()
      const number = '+40722000111'
      const lists = { recent: [text({ phoneNumber: number })], thread: [text({ phoneNumber: number })] }
      lists[list] = [text({ phoneNumber: number, message: poison })]
      await renderSignedIn(<MainLayout />, servingTexts(lists))
      if (list === 'thread') await user.click(await screen.findByRole('button', { name: new RegExp(`^\\${number}`) }))
      const region = screen.getByRole(pane)
      expect(await within(region).findByRole('alert')).toHaveTextContent('Something went wrong')

      // The service holds other texts by now; the cache still has the ones that failed.
      lists[list] = [text({ phoneNumber: number, message: 'Drawn again' })]
      await user.click(within(region).getByRole('button', { name: 'Reload' }))
      expect(await within(region).findByText('Drawn again')).toBeInTheDocument()
      expect(within(region).queryByRole('alert')).toBeNull()
    })
  })

  describe('header', () => {
    it('opens Settings from its gear button and from the account menu', async () => {
      const user = userEvent.setup()
      await renderSignedIn(<MainLayout />)
      const gear = screen.getByRole('button', { name: 'Settings' })
      expect(gear).toHaveAttribute('title', 'Settings')
      await user.click(gear)
      expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeInTheDocument()
      await user.keyboard('{Escape}')
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull())

      await user.click(screen.getByRole('button', { name: 'Your account' }))
      await user.click(await screen.findByRole('menuitem', { name: 'Settings' }))
      expect(await screen.findByRole('dialog', { name: 'Settings' })).toBeInTheDocument()
    })

    it.each([
      ['offline', 'Not connected', 'New texts appear as soon as the connection is back.'],
      ['connecting', 'Connecting…', null],
      ['online', 'Connected', null],
    ] as const)('shows the live state %s in its status pill', async (state, text, title) => {
      const backend = scriptedBackend()
      await renderSignedIn(<MainLayout />, backend)
      act(() => backend.live.callbacks?.onState(state))
      const pill = screen.getByRole('status')
      expect(pill).toHaveTextContent(text)
      expect(pill.getAttribute('title')).toBe(title)
    })
  })
})
