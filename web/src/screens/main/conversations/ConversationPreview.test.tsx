import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import type { Conversation, Message } from '../../../data/types'
import { ConversationPreview } from './ConversationPreview'

function thread(fields: Partial<Message>): Conversation {
  const last: Message = {
    id: 'm1',
    phoneNumber: '+40722111222',
    type: 'incoming',
    message: 'Stored words',
    status: 'received',
    createdAt: '2026-01-10T09:00:00.000Z',
    isE2EEncrypted: false,
    deviceId: 'phone-1',
    deviceName: 'Pixel',
    ...fields,
  }
  return { number: last.phoneNumber, last, hidden: false }
}

const sealed = 'Encrypted text, readable only on the phone'

describe('conversation preview', () => {
  it.each([
    // newest text, line shown, alert icon, lock icon
    ['an incoming text', { type: 'incoming' }, 'Stored words', false, false],
    ['an outgoing text', { type: 'outgoing', status: 'delivered' }, 'You: Stored words', false, false],
    ['an outgoing failed text', { type: 'outgoing', status: 'failed' }, 'You: Stored words', true, false],
    ['an outgoing pending text', { type: 'outgoing', status: 'pending' }, 'You: Stored words', false, false],
    ['an incoming text with the status failed', { type: 'incoming', status: 'failed' }, 'Stored words', false, false],
    ['an incoming sealed text', { type: 'incoming', isE2EEncrypted: true }, sealed, false, true],
    ['an outgoing sealed text', { type: 'outgoing', status: 'sent', isE2EEncrypted: true }, 'You: ' + sealed, false, true],
    ['an outgoing sealed failed text', { type: 'outgoing', status: 'failed', isE2EEncrypted: true }, 'You: ' + sealed, true, true],
  ] as Array<[string, Partial<Message>, string, boolean, boolean]>)('%s', (_name, fields, line, alert, lock) => {
    const { container } = render(<ConversationPreview thread={thread(fields)} />)
    expect(container).toHaveTextContent(line, { normalizeWhitespace: false })
    expect(container).not.toHaveTextContent(fields.isE2EEncrypted ? 'Stored words' : sealed)
    expect(screen.queryByRole('img', { name: 'Failed' }) !== null).toBe(alert)
    const lockIcon = container.querySelector('svg.lucide-lock')
    expect(lockIcon !== null).toBe(lock)
    // The lock is only a picture; the words already say the text is sealed.
    if (lockIcon) expect(lockIcon).toHaveAttribute('aria-hidden', 'true')
  })

  it('lays the words out in their own direction', () => {
    render(<ConversationPreview thread={thread({ message: 'مرحبا، كيف حالك؟' })} />)
    expect(screen.getByText('مرحبا، كيف حالك؟')).toHaveAttribute('dir', 'auto')
  })

  /**
   * The text from which `dir="auto"` takes an element's direction: its own, without the
   * descendants that the rule passes over (isolated ones: `bdi` and those with a `dir`).
   */
  function textThatDecides(element: Element): string {
    return [...element.childNodes]
      .map((node) => {
        if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? ''
        if (!(node instanceof Element) || node.localName === 'bdi' || node.hasAttribute('dir')) return ''
        return textThatDecides(node)
      })
      .join('')
  }

  it.each([
    ['an outgoing text', { type: 'outgoing', status: 'sent', message: 'مرحبا، كيف حالك؟ '.repeat(6) }],
    ['an outgoing sealed text', { type: 'outgoing', status: 'sent', isE2EEncrypted: true }],
    ['an incoming text', { type: 'incoming', message: 'שלום' }],
  ] as Array<[string, Partial<Message>]>)('lets the words, not "You: ", decide the direction of %s', (_name, fields) => {
    const { container } = render(<ConversationPreview thread={thread(fields)} />)
    const line = container.querySelector('[dir="auto"]')!
    expect(textThatDecides(line)).toBe(fields.isE2EEncrypted ? sealed : fields.message)
    expect(line).toHaveTextContent((fields.type === 'outgoing' ? 'You: ' : '') + textThatDecides(line), {
      normalizeWhitespace: false,
    })
  })

  it('puts the alert icon before the words', () => {
    render(<ConversationPreview thread={thread({ type: 'outgoing', status: 'failed' })} />)
    const alert = screen.getByRole('img', { name: 'Failed' })
    const words = screen.getByText('Stored words')
    expect(words).toHaveTextContent('You: Stored words', { normalizeWhitespace: false })
    expect(alert.compareDocumentPosition(words) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy()
  })
})
