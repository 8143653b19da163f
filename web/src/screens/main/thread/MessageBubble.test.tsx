import { screen, waitFor, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it } from 'vitest'
import { queryKeys } from '../../../data/query-keys'
import { createQueryClient } from '../../../data/query-client'
import type { Message } from '../../../data/types'
import { ApiError } from '../../../shell/api-error'
import { deferred } from '../../../test/deferred'
import { text } from '../../../test/records'
import { renderSignedIn } from '../../../test/test-harness'
import { stubClipboard, threadBackend, expectCopiedOnlyWhenAccepted } from '../../../test/thread-test-support'
import { ThreadView } from './ThreadView'

async function openThread(stored: Message[]) {
  const backend = threadBackend(stored)
  const queryClient = createQueryClient()
  const user = userEvent.setup()
  await renderSignedIn(<ThreadView number={stored[0]!.phoneNumber} />, backend, queryClient)
  await waitFor(() => expect(row(stored.at(-1)!)).not.toBeNull())
  return { backend, queryClient, user }
}

function row(message: Message): HTMLElement {
  return document.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(message.id)}"]`)!
}

async function openActions(message: Message) {
  const trigger = within(row(message)).getByRole('button', { name: 'More' })
  const user = userEvent.setup()
  trigger.focus()
  await user.keyboard('{Enter}')
  return { user, menu: await screen.findByRole('menu') }
}

describe('message bubble', () => {
  it.each([
    ['outgoing', 'items-end', ['More', 'bubble'], 'bg-bubble'],
    ['incoming', 'items-start', ['bubble', 'More'], 'bg-card'],
  ] as const)('an %s text sits on its side with the actions on the inner side', async (type, side, order, colour) => {
    const message = text({ type, status: type === 'outgoing' ? 'sent' : 'received', message: 'bubble' })
    await openThread([message])
    expect(row(message)).toHaveClass(side)
    const line = row(message).firstElementChild!
    expect(line).toHaveClass('max-w-[75%]')
    const parts = [...line.children].map((part) => part.getAttribute('aria-label') ?? part.textContent)
    expect(parts).toEqual(order)
    expect(screen.getByText('bubble')).toHaveClass(colour)
    expect(screen.getByText('bubble')).toHaveAttribute('title', 'Dec 17, 02:00 PM')
  })

  it('keeps the actions button in the Tab order, hidden by its opacity only', async () => {
    const message = text()
    const { user } = await openThread([message])
    screen.getByRole('button', { name: 'Copy the number' }).focus()
    await user.tab()
    const trigger = within(row(message)).getByRole('button', { name: 'More' })
    expect(trigger).toHaveFocus()
    expect(trigger).toHaveClass('opacity-0', 'group-hover:opacity-100', 'focus-visible:opacity-100')
    expect(trigger).toBeVisible()
  })

  it.each([
    ['Enter', '{Enter}'],
    ['Space', ' '],
    ['Arrow down', '{ArrowDown}'],
  ])('%s opens the actions on their first item, the first time and after closing', async (_name, key) => {
    const message = text()
    const { user } = await openThread([message])
    const trigger = () => within(row(message)).getByRole('button', { name: 'More' })
    for (const time of ['first', 'again']) {
      trigger().focus()
      await user.keyboard(key)
      const menu = await screen.findByRole('menu')
      await waitFor(() => expect(within(menu).getByRole('menuitem', { name: 'Copy the text' })).toHaveFocus())
      await user.keyboard('{Escape}')
      await waitFor(() => expect(screen.queryByRole('menu')).toBeNull())
      expect(trigger(), time).toHaveFocus()
    }
  })

  it('opens the actions with the pointer', async () => {
    const message = text()
    const { user } = await openThread([message])
    await user.click(within(row(message)).getByRole('button', { name: 'More' }))
    const menu = await screen.findByRole('menu')
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(['Copy the text', 'Delete'])
  })

  it.each([
    ['a plain text', false, ['Copy the text', 'Delete']],
    ['an encrypted text', true, ['Delete']],
  ])('%s: its actions menu', async (_name, encrypted, items) => {
    const message = text({ isE2EEncrypted: encrypted, message: '[E2E encrypted]' })
    await openThread([message])
    if (encrypted) {
      const bubble = screen.getByText('Encrypted text, readable only on the phone')
      expect(bubble).toHaveClass('italic')
      expect(bubble.querySelector('svg')).not.toBeNull()
      expect(screen.queryByText('[E2E encrypted]')).toBeNull()
    }
    const { menu } = await openActions(message)
    expect(within(menu).getAllByRole('menuitem').map((item) => item.textContent)).toEqual(items)
    expect(within(menu).getByRole('menuitem', { name: 'Delete' })).toHaveAttribute('data-variant', 'destructive')
  })

  it.each([
    ['accepted', true],
    ['refused', false],
  ])('copying the text: the clipboard %s', async (_name, accepted) => {
    const message = text({ message: 'line one\nline two' })
    await openThread([message])
    const { user, menu } = await openActions(message)
    const answer = deferred<void>()
    const written = stubClipboard(() => answer.promise)
    await user.click(within(menu).getByRole('menuitem', { name: 'Copy the text' }))
    expect(written).toEqual(['line one\nline two'])
    await expectCopiedOnlyWhenAccepted(answer, accepted)
  })

  it('deletes at once, says so and reloads every message list', async () => {
    const kept = text({ message: 'kept' })
    const gone = text({ id: 'a/b c?d', type: 'outgoing', status: 'sent', message: 'gone' })
    const { backend, queryClient } = await openThread([kept, gone])
    queryClient.setQueryData(queryKeys.recentMessages(), { pages: [], pageParams: [] })
    const { user, menu } = await openActions(gone)
    await user.click(within(menu).getByRole('menuitem', { name: 'Delete' }))
    expect(await screen.findByText('Text deleted')).toBeInTheDocument()
    expect(backend.requests).toContain('DELETE /messages/a%2Fb%20c%3Fd')
    await waitFor(() => expect(screen.queryByText('gone')).toBeNull())
    expect(screen.getByText('kept')).toBeInTheDocument()
    expect(queryClient.getQueryState(queryKeys.recentMessages())?.isInvalidated).toBe(true)
  })

  it.each([
    ['no answer', new ApiError('fetch failed', 0, 'NETWORK'), "Couldn't connect. Check your internet and try again."],
    ['a refusal', new ApiError('This text cannot be deleted.', 403, 'FORBIDDEN'), 'This text cannot be deleted.'],
  ])('a delete that gets %s shows why and keeps the text', async (_name, failure, shown) => {
    const message = text({ message: 'still here' })
    const { backend, queryClient } = await openThread([message])
    backend.remove = () => Promise.reject(failure)
    const { user, menu } = await openActions(message)
    await user.click(within(menu).getByRole('menuitem', { name: 'Delete' }))
    expect(await screen.findByText(shown)).toBeInTheDocument()
    expect(screen.queryByText('Text deleted')).toBeNull()
    expect(screen.getByText('still here')).toBeInTheDocument()
    expect(queryClient.getQueryState(queryKeys.threadMessages(message.phoneNumber))?.isInvalidated).toBe(false)
  })
})
