import { act, fireEvent, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { describe, expect, it, onTestFinished } from 'vitest'
import type { Message, Phone } from '../../../data/types'
import { SendError } from '../../../live/send-error'
import type { SendResult } from '../../../shell/live-types'
import { deferred } from '../../../test/deferred'
import { phone, text } from '../../../test/records'
import { composeBackend, failPhonesReload, phoneKey, pick, type ComposeBackend } from '../../../test/compose-test-support'
import { Composer } from './Composer'
import { renderSignedIn } from '../../../test/test-harness'


const number = '+40722000111'

async function renderComposer(
  {
    history = [],
    backend = composeBackend(),
  }: { history?: Message[]; backend?: ComposeBackend } = {},
) {
  const rendered = await renderSignedIn(<Composer number={number} history={history} />, backend)
  await waitFor(() => {
    expect(backend.calls).toContain('GET /devices')
  })
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
  return {
    ...rendered,
    backend,
    get box() {
      return screen.getByRole('textbox', { name: 'Message' })
    },
  }
}

const sendButton = () => screen.getByRole('button', { name: 'Send' })
/** The counter's polite live region under the box. */
function counter(): HTMLElement {
  const region = screen.getByRole('textbox', { name: 'Message' }).closest('form')?.querySelector('[aria-live="polite"]')
  if (!(region instanceof HTMLElement)) throw new Error('no counter')
  return region
}

describe('the phone a reply goes out through', () => {
  const history = [
    text({ deviceId: 'pixel', subscriptionId: 1 }),
    text({ deviceId: 'galaxy', subscriptionId: 2 }),
  ]

  it('is the newest text\'s phone with its SIM, and another phone chosen sends without a SIM', async () => {
    const user = userEvent.setup()
    const { backend, box } = await renderComposer({ history })
    expect(screen.getByRole('combobox', { name: 'From' })).toHaveTextContent('From' + 'Galaxy A54 · Disconnected')

    await user.type(box, 'first{Enter}')
    await waitFor(() => {
      expect(backend.sent).toHaveLength(1)
    })
    expect(backend.sent[0]).toEqual({
      deviceId: 'galaxy',
      phoneNumber: number,
      message: 'first',
      subscriptionId: 2,
    })

    await pick(user, 'From', 'Pixel 8')
    await user.type(box, 'second{Enter}')
    await waitFor(() => {
      expect(backend.sent).toHaveLength(2)
    })
    expect(backend.sent[1]).toEqual({ deviceId: 'pixel', phoneNumber: number, message: 'second' })
  })

  it.each<[string, Phone[], string]>([
    ['the main phone', [phone('moto', { name: 'Moto' }), phone('pixel', { name: 'Pixel', isDefault: true })], 'pixel'],
    ['the first without a main phone', [phone('moto', { name: 'Moto' }), phone('pixel', { name: 'Pixel' })], 'moto'],
  ])('falls back to %s when the newest text\'s phone can no longer send', async (_name, phones, expected) => {
    const user = userEvent.setup()
    const { backend, box } = await renderComposer({
      history: [text({ deviceId: 'galaxy', subscriptionId: 2 })],
      backend: composeBackend([...phones, phone('galaxy', { dashboardAccess: false })]),
    })
    await user.type(box, 'hi{Enter}')
    await waitFor(() => {
      expect(backend.sent).toHaveLength(1)
    })
    expect(backend.sent[0]).toEqual({ deviceId: expected, phoneNumber: number, message: 'hi' })
  })

  it.each<[string, Phone[], string | null]>([
    ['one phone: its name as plain text', [phone('pixel', { name: 'Pixel 8' })], 'From Pixel 8'],
    ['no phone list yet: nothing', [], null],
  ])('%s', async (_name, phones, shown) => {
    const backend = composeBackend(phones)
    if (phones.length === 0) {
      backend.phones = () => {
        throw new Error('down')
      }
    }
    await renderComposer({ backend })
    expect(screen.queryByRole('combobox', { name: 'From' })).toBeNull()
    if (shown) expect(screen.getByText(shown)).toBeInTheDocument()
    else expect(screen.queryByText(/^From/)).toBeNull()
  })
})

describe('phone list failures', () => {
  it('a failed reload keeps the loaded phones and sending stays on', async () => {
    const user = userEvent.setup()
    const { backend, box, queryClient } = await renderComposer()
    await screen.findByRole('combobox', { name: 'From' })
    await failPhonesReload(backend, queryClient)

    expect(screen.getByRole('combobox', { name: 'From' })).toHaveTextContent('Pixel 8')
    await user.type(box, 'still here')
    expect(sendButton()).toBeEnabled()
    await user.keyboard('{Enter}')
    await waitFor(() => {
      expect(backend.sent).toHaveLength(1)
    })
    expect(backend.sent[0]?.deviceId).toBe('pixel')
  })

  it('a phone list that never loaded shows the form without a phone, and it cannot send', async () => {
    const user = userEvent.setup()
    const backend = composeBackend()
    backend.phones = () => {
      throw new SendError('failed')
    }
    const { box } = await renderComposer({ backend })
    await user.type(box, 'hello{Enter}')
    expect(sendButton()).toBeDisabled()
    expect(screen.queryByText(/Link a phone first/)).toBeNull()
    expect(backend.sent).toEqual([])
  })

  it('a loaded list without a phone that can send shows only the note', async () => {
    await renderComposer({ backend: composeBackend([phone('sealed', { sealedOnly: true })]) })
    await screen.findByText(/^Link a phone first/)
    expect(screen.queryByRole('textbox')).toBeNull()
    expect(screen.queryByRole('button', { name: 'Send' })).toBeNull()
  })
})

describe('the counter', () => {
  it.each([
    ['160 GSM characters', 'a'.repeat(160), '160 characters, one SMS'],
    ['161 GSM characters', 'a'.repeat(161), '161 characters, 2 SMS'],
    ['70 other characters', 'ж'.repeat(70), '70 characters, one SMS'],
    ['71 other characters', 'ж'.repeat(71), '71 characters, 2 SMS'],
    ['extension characters count twice', '€'.repeat(80), '160 characters, one SMS'],
    ['spaces count, untrimmed', '   ', '3 characters, one SMS'],
    ['empty: the Enter hint', '', 'Enter sends, Shift+Enter adds a line'],
  ])('%s', async (_name, text, shown) => {
    const { box } = await renderComposer()
    fireEvent.change(box, { target: { value: 'x' } })
    fireEvent.change(box, { target: { value: text } })
    expect(counter()).toHaveTextContent(shown)
  })
})

describe('keys', () => {
  it('Enter sends the trimmed text and empties the box; Shift+Enter adds a line', async () => {
    const user = userEvent.setup()
    const { backend, box } = await renderComposer()
    await user.type(box, '  one{Shift>}{Enter}{/Shift}two  ')
    expect(box).toHaveValue('  one\ntwo  ')
    expect(backend.sent).toEqual([])
    await user.keyboard('{Enter}')
    await waitFor(() => {
      expect(box).toHaveValue('')
    })
    expect(backend.sent.map((sent) => sent.message)).toEqual(['one\ntwo'])
  })

  it.each([
    ['composing', { isComposing: true }],
    ['key code 229', { keyCode: 229 }],
  ])('Enter while an input method is %s is left to it', async (_name, init) => {
    const { backend, box } = await renderComposer()
    fireEvent.change(box, { target: { value: 'にほん' } })
    const handled = fireEvent.keyDown(box, { key: 'Enter', ...init })
    expect(handled).toBe(true)
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
    expect(backend.sent).toEqual([])
    expect(box).toHaveValue('にほん')
  })

  it('spaces only: the counter shows, but the button stays off and Enter does nothing', async () => {
    const user = userEvent.setup()
    const { backend, box } = await renderComposer()
    await user.type(box, '   ')
    expect(counter()).toHaveTextContent('3 characters, one SMS')
    expect(sendButton()).toBeDisabled()
    await user.keyboard('{Enter}')
    fireEvent.submit(box.closest('form')!)
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
    expect(backend.sent).toEqual([])
    expect(box).toHaveValue('   ')
  })
})

describe('sending', () => {
  it('blocks a second send while one runs, then empties the box and gives it the focus back', async () => {
    const user = userEvent.setup()
    const backend = composeBackend()
    const answer = deferred<SendResult>()
    backend.answer = () => answer.promise
    const { box } = await renderComposer({ backend })
    await user.type(box, 'once{Enter}')
    await waitFor(() => {
      expect(box).toBeDisabled()
    })
    expect(sendButton()).toBeDisabled()
    fireEvent.keyDown(box, { key: 'Enter' })
    fireEvent.submit(box.closest('form')!)
    expect(backend.sent).toHaveLength(1)

    await act(async () => {
      answer.resolve({ outcome: 'sent' })
      await answer.promise
    })
    await waitFor(() => {
      expect(box).toBeEnabled()
    })
    expect(box).toHaveValue('')
    expect(box).toHaveFocus()
    expect(backend.sent).toHaveLength(1)
  })

  it('a failed send keeps the text, tells why and gives the box the focus back', async () => {
    const user = userEvent.setup()
    const backend = composeBackend()
    backend.answer = () => Promise.reject(new SendError('failed'))
    const { box } = await renderComposer({ backend })
    await user.type(box, 'keep me')
    await user.click(sendButton())
    expect(await screen.findByText("The text didn't reach your phone. Try again.")).toBeInTheDocument()
    await waitFor(() => {
      expect(box).toHaveFocus()
    })
    expect(box).toHaveValue('keep me')
  })

  it('grows the box with its text up to 160 px and shrinks it after a send', async () => {
    const user = userEvent.setup()
    const { box } = await renderComposer()
    // jsdom lays nothing out: here a text box's content is 20 px a line, and its borders 1 px
    // each. The box is measured through an unseen twin, so every text box gets these measures.
    const measures = {
      scrollHeight(this: HTMLTextAreaElement) {
        return 20 * this.value.split('\n').length
      },
      clientHeight: () => 0,
      offsetHeight: () => 2,
    }
    onTestFinished(() => {
      for (const name of Object.keys(measures)) Reflect.deleteProperty(HTMLTextAreaElement.prototype, name)
    })
    for (const [name, get] of Object.entries(measures)) {
      Object.defineProperty(HTMLTextAreaElement.prototype, name, { configurable: true, get })
    }
    await user.type(box, 'a{Shift>}{Enter}{/Shift}b{Shift>}{Enter}{/Shift}c')
    expect(box.style.height).toBe('62px')
    fireEvent.change(box, { target: { value: 'line\n'.repeat(12) } })
    expect(box.style.height).toBe('160px')
    await user.keyboard('{Enter}')
    await waitFor(() => {
      expect(box).toHaveValue('')
    })
    expect(box.style.height).toBe('22px')
  })

  it('measures the box again when the window is resized, since its text size follows the width', async () => {
    const { box } = await renderComposer()
    // Modelled on the page's text sizes: a line is 24 px in a window narrower than 768 px, 20 px
    // from there up; the borders are 1 px each.
    const lineHeight = () => (window.innerWidth < 768 ? 24 : 20)
    const measures = {
      scrollHeight(this: HTMLTextAreaElement) {
        return lineHeight() * this.value.split('\n').length
      },
      clientHeight: () => 0,
      offsetHeight: () => 2,
    }
    const width = window.innerWidth
    onTestFinished(() => {
      for (const name of Object.keys(measures)) Reflect.deleteProperty(HTMLTextAreaElement.prototype, name)
      window.innerWidth = width
    })
    for (const [name, get] of Object.entries(measures)) {
      Object.defineProperty(HTMLTextAreaElement.prototype, name, { configurable: true, get })
    }
    window.innerWidth = 1024
    fireEvent.change(box, { target: { value: 'one line' } })
    expect(box.style.height).toBe('22px')
    window.innerWidth = 700
    act(() => {
      window.dispatchEvent(new Event('resize'))
    })
    expect(box.style.height).toBe('26px')
  })
})

describe('layout', () => {
  it('lays the typed words out in their own direction', async () => {
    const { box } = await renderComposer()
    expect(box).toHaveAttribute('dir', 'auto')
  })

  it('writes the line under the box in small text, and the phone choice in it extra small', async () => {
    await renderComposer()
    const line = counter().parentElement
    expect(line).toHaveClass('text-sm')
    expect(line).not.toHaveClass('text-xs')
    expect(screen.getByRole('combobox', { name: 'From' })).toHaveClass('text-xs')
  })
})

describe('sealing', () => {
  it('the toggle seals for a ready phone, keeps its position across phones and reads as the phone allows', async () => {
    const user = userEvent.setup()
    const backend = composeBackend(
      [
        phone('pixel', { name: 'Pixel 8', isDefault: true }),
        phone('shared', { name: 'Shared', isOwner: false }),
        phone('old', { name: 'Old', hasPublicKey: false }),
      ],
      phoneKey,
    )
    const { box } = await renderComposer({ backend })
    const toggle = () => screen.getByRole('button', { name: /for my phone$/ })
    await screen.findByRole('combobox', { name: 'From' })
    expect(toggle()).toHaveAttribute('aria-pressed', 'false')
    expect(toggle()).toHaveAccessibleName('Encrypt for my phone')
    expect(toggle()).toHaveAttribute('title', 'Encrypt for my phone')

    await user.click(toggle())
    expect(toggle()).toHaveAttribute('aria-pressed', 'true')
    expect(toggle()).toHaveAccessibleName('Encrypted for my phone')
    expect(toggle()).toHaveAttribute('title', 'Encrypted for my phone')

    for (const [name, hint] of [
      ['Shared', 'You can encrypt only for your own phones. This one is linked through another account.'],
      ['Old', 'Encryption needs Corvantis 1.0.8 or newer on your phone.'],
    ] as const) {
      await pick(user, 'From', name)
      expect(toggle()).toBeDisabled()
      expect(toggle()).toHaveAttribute('aria-pressed', 'false')
      expect(toggle()).toHaveAttribute('title', hint)
    }

    await pick(user, 'From', 'Pixel 8')
    expect(toggle()).toHaveAttribute('aria-pressed', 'true')
    await user.type(box, 'sealed{Enter}')
    await waitFor(() => {
      expect(backend.sent).toHaveLength(1)
    })
    expect(backend.sent[0]).toMatchObject({
      deviceId: 'pixel',
      message: '[E2E encrypted]',
      isE2EEncrypted: true,
    })
    expect(backend.sent[0]?.encryptedPayload).toEqual(expect.any(String))
  })
})

describe('another conversation', () => {
  it('starts empty, with the default phone, sealing off and the focus in the box', async () => {
    const user = userEvent.setup()
    const history = [text({ deviceId: 'galaxy' })]
    function Switching() {
      const [shown, setShown] = useState(number)
      return (
        <>
          <button
            type="button"
            onClick={() => {
              setShown('+40722000999')
            }}
          >
            next
          </button>
          <Composer number={shown} history={history} />
        </>
      )
    }
    const backend = composeBackend()
    await renderSignedIn(<Switching />, backend)
    await screen.findByRole('combobox', { name: 'From' })
    const box = screen.getByRole('textbox', { name: 'Message' })
    await user.type(box, 'draft')
    await pick(user, 'From', 'Pixel 8')
    await user.click(screen.getByRole('button', { name: 'Encrypt for my phone' }))
    expect(screen.getByRole('button', { name: 'Encrypted for my phone' })).toBeInTheDocument()
    await user.click(screen.getByRole('button', { name: 'next' }))
    expect(box).toHaveValue('')
    expect(screen.getByRole('combobox', { name: 'From' })).toHaveTextContent('Galaxy A54')
    expect(screen.getByRole('button', { name: 'Encrypt for my phone' })).toHaveAttribute('aria-pressed', 'false')
    expect(box).toHaveFocus()
  })
})
