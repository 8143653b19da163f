import { act, fireEvent, screen, waitFor, within } from '@testing-library/react'
import userEvent, { type UserEvent } from '@testing-library/user-event'
import { useState } from 'react'
import { describe, expect, it, vi } from 'vitest'
import { SendError } from '../../../live/send-error'
import { ApiError } from '../../../shell/api-error'
import type { SendResult } from '../../../shell/live-types'
import { deferred } from '../../../test/deferred'
import { phone } from '../../../test/records'
import { composeBackend, failPhonesReload, phoneKey, pick, type ComposeBackend } from '../../../test/compose-test-support'
import { MainLayout } from '../MainLayout'
import { NewTextDialog } from './NewTextDialog'
import { installLayoutShellForEachTest, renderSignedIn } from '../../../test/test-harness'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

installLayoutShellForEachTest()

function Host({ onSent }: { onSent: (number: string) => void }) {
  const [open, setOpen] = useState(false)
  return (
    <>
      <button
        type="button"
        onClick={() => {
          setOpen(true)
        }}
      >
        open
      </button>
      <NewTextDialog open={open} onOpenChange={setOpen} onSent={onSent} />
    </>
  )
}

const dialog = () => screen.queryByRole('dialog', { name: 'New text' })
const numberField = () => screen.getByRole('textbox', { name: 'Phone number' })
const textField = () => screen.getByRole('textbox', { name: 'Message' })
const refusal = 'Not a phone number. Use only digits, with spaces, brackets, dashes or dots and a + in front.'
const submitButton = () => within(dialog()!).getByRole('button', { name: /^(Send|Sending…)$/ })

async function openDialog(backend: ComposeBackend = composeBackend()) {
  const user = userEvent.setup()
  const onSent = vi.fn()
  const rendered = await renderSignedIn(<Host onSent={onSent} />, backend)
  await user.click(screen.getByRole('button', { name: 'open' }))
  await screen.findByRole('dialog', { name: 'New text' })
  await waitFor(() => {
    expect(backend.calls).toContain('GET /devices')
  })
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
  return { ...rendered, user, onSent, backend }
}

/**
 * Puts a number and a text in the fields as a user pastes them: one change each, where typing
 * would draw the whole dialog again for every character.
 */
async function fill(user: UserEvent, number: string, text: string) {
  await user.clear(numberField())
  if (number !== '') await user.paste(number)
  await user.clear(textField())
  if (text !== '') await user.paste(text)
}

/** Lets a send that was started run to its end. */
const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)))

describe('the number written to', () => {
  it.each([
    ['+1 (415) 555-0123', '+14155550123'],
    ['415 555 0123', '4155550123'],
    ['  +40 722-000-111  ', '+40722000111'],
  ])('%s is sent to as %s, and its conversation opens', async (typed, to) => {
    const { user, onSent, backend } = await openDialog()
    await fill(user, typed, ' hello ')
    await user.click(submitButton())
    await waitFor(() => {
      expect(dialog()).toBeNull()
    })
    expect(backend.sent).toEqual([{ deviceId: 'pixel', phoneNumber: to, message: 'hello' }])
    expect(onSent).toHaveBeenCalledWith(to)
  })

  it.each([
    ['letters only', 'call me'],
    ['"+" alone', '+'],
    ['"+" and separators', '+ -'],
    ['"+" and letters', '+abc'],
    ['letters among the digits', '+40 7abc 22'],
    ['a "+" after digits', '40+722 000 111'],
    ['slashes', '0722/000/111'],
  ])('%s sends nothing, says why on the field and leaves the dialog as it was', async (_name, typed) => {
    const { user, onSent, backend } = await openDialog()
    await fill(user, typed, 'hello')
    await user.click(submitButton())
    await user.type(numberField(), '{Enter}')
    await settle()
    expect(backend.sent).toEqual([])
    expect(onSent).not.toHaveBeenCalled()
    expect(dialog()).not.toBeNull()
    expect(numberField()).toHaveValue(typed)
    expect(textField()).toHaveValue('hello')
    expect(numberField()).toHaveAttribute('aria-invalid', 'true')
    expect(numberField()).toHaveAccessibleDescription(refusal)
    expect(within(dialog()!).getByRole('alert')).toHaveTextContent(refusal)
  })

  it('the refusal goes with the next change of the field, and the corrected number is sent', async () => {
    const { user, onSent, backend } = await openDialog()
    await fill(user, '+40 7abc 22', 'hello')
    await user.click(submitButton())
    expect(await within(dialog()!).findByRole('alert')).toHaveTextContent(refusal)
    await fill(user, '+40 722 000 111', 'hello')
    expect(within(dialog()!).queryByRole('alert')).toBeNull()
    expect(numberField()).not.toHaveAttribute('aria-invalid')
    expect(numberField()).toHaveAccessibleDescription('With the country code, for example +14155550123.')
    await user.click(submitButton())
    await waitFor(() => {
      expect(onSent).toHaveBeenCalledWith('+40722000111')
    })
    expect(backend.sent).toEqual([{ deviceId: 'pixel', phoneNumber: '+40722000111', message: 'hello' }])
  })

  it.each([
    ['no number', '', 'hello'],
    ['no text', '+40722000111', ''],
    ['a text of spaces only', '+40722000111', '   '],
  ])('%s: nothing is sent', async (_name, number, text) => {
    const { user, onSent, backend } = await openDialog()
    await fill(user, number, text)
    await user.click(submitButton())
    await settle()
    expect(backend.sent).toEqual([])
    expect(onSent).not.toHaveBeenCalled()
    expect(dialog()).not.toBeNull()
  })

  it('Enter in the number field sends; Enter in the text adds a line', async () => {
    const { user, backend, onSent } = await openDialog()
    await fill(user, '0722000111', 'one')
    await user.type(textField(), '{Enter}two')
    expect(textField()).toHaveValue('one\ntwo')
    expect(backend.sent).toEqual([])
    await user.type(numberField(), '{Enter}')
    await waitFor(() => {
      expect(onSent).toHaveBeenCalledWith('0722000111')
    })
    expect(backend.sent[0]?.message).toBe('one\ntwo')
  })
})

describe('each opening', () => {
  it('starts with empty fields, the main phone, sealing off and the focus in the number field', async () => {
    const { user } = await openDialog(composeBackend(undefined, phoneKey))
    expect(numberField()).toHaveFocus()
    await pick(user, 'From', 'Galaxy A54')
    await fill(user, '+40722000111', 'draft')
    await user.click(screen.getByRole('switch', { name: 'Encrypt for my phone' }))
    expect(screen.getByRole('switch', { name: 'Encrypt for my phone' })).toBeChecked()

    await user.keyboard('{Escape}')
    await waitFor(() => {
      expect(dialog()).toBeNull()
    })
    await user.click(screen.getByRole('button', { name: 'open' }))
    await screen.findByRole('dialog', { name: 'New text' })
    expect(numberField()).toHaveValue('')
    expect(textField()).toHaveValue('')
    expect(screen.getByRole('combobox', { name: 'From' })).toHaveTextContent('Pixel 8')
    expect(screen.getByRole('switch', { name: 'Encrypt for my phone' })).not.toBeChecked()
    expect(numberField()).toHaveFocus()
  })

  it('Ctrl+N opens it with empty fields, whatever was typed the last time', async () => {
    const user = userEvent.setup()
    const backend = composeBackend()
    await renderSignedIn(<MainLayout />, backend)
    for (const typed of ['+40722000111', '']) {
      await user.keyboard('{Control>}n{/Control}')
      await screen.findByRole('dialog', { name: 'New text' })
      expect(numberField()).toHaveValue('')
      expect(textField()).toHaveValue('')
      if (typed !== '') await fill(user, typed, 'left behind')
      await user.keyboard('{Escape}')
      await waitFor(() => {
        expect(dialog()).toBeNull()
      })
    }
  })
})

describe('sending', () => {
  it('a failed send keeps the dialog open with everything typed', async () => {
    const backend = composeBackend()
    backend.answer = () => Promise.reject(new SendError('failed'))
    const { user, onSent } = await openDialog(backend)
    await pick(user, 'From', 'Galaxy A54')
    await fill(user, '+1 415 555 0123', 'keep me')
    await user.click(submitButton())
    expect(await screen.findByText("The text didn't reach your phone. Try again.")).toBeInTheDocument()
    expect(dialog()).not.toBeNull()
    expect(numberField()).toHaveValue('+1 415 555 0123')
    expect(textField()).toHaveValue('keep me')
    expect(screen.getByRole('combobox', { name: 'From' })).toHaveTextContent('Galaxy A54')
    expect(onSent).not.toHaveBeenCalled()
    expect(backend.sent).toEqual([{ deviceId: 'galaxy', phoneNumber: '+14155550123', message: 'keep me' }])
  })

  it('while a send runs: one send only, the button says so, the fields stay editable', async () => {
    const backend = composeBackend()
    const answer = deferred<SendResult>()
    backend.answer = () => answer.promise
    const { user, onSent } = await openDialog(backend)
    await fill(user, '0722000111', 'once')
    await user.click(submitButton())
    await waitFor(() => {
      expect(submitButton()).toHaveTextContent('Sending…')
    })
    expect(submitButton()).toBeDisabled()
    fireEvent.submit(document.getElementById('new-text')!)
    await user.type(textField(), ' more')
    expect(textField()).toHaveValue('once more')
    expect(backend.sent).toHaveLength(1)

    await act(async () => {
      answer.resolve({ outcome: 'sent' })
      await answer.promise
    })
    await waitFor(() => {
      expect(dialog()).toBeNull()
    })
    expect(onSent).toHaveBeenCalledTimes(1)
  })

  it('never sends a SIM, and seals only for a phone that can open it', async () => {
    const backend = composeBackend(
      [
        phone('pixel', { name: 'Pixel 8', isDefault: true }),
        phone('shared', { name: 'Shared', isOwner: false }),
        phone('old', { name: 'Old', e2eVersion: 1 }),
      ],
      phoneKey,
    )
    const { user } = await openDialog(backend)
    const encryptSwitch = () => screen.getByRole('switch', { name: 'Encrypt for my phone' })
    expect(screen.getByText('Encrypted on this computer. Only your phone can read it.')).toBeInTheDocument()
    await user.click(encryptSwitch())

    for (const [name, explanation] of [
      ['Shared', 'You can encrypt only for your own phones. This one is linked through another account.'],
      ['Old', 'Encryption needs Corvantis 1.0.8 or newer on your phone.'],
    ] as const) {
      await pick(user, 'From', name)
      expect(encryptSwitch()).toBeDisabled()
      expect(encryptSwitch()).not.toBeChecked()
      expect(screen.getByText(explanation)).toBeInTheDocument()
    }
    await fill(user, '0722000111', 'plain')
    await user.click(submitButton())
    await waitFor(() => {
      expect(backend.sent).toHaveLength(1)
    })
    expect(backend.sent[0]).toEqual({ deviceId: 'old', phoneNumber: '0722000111', message: 'plain' })

    await user.click(screen.getByRole('button', { name: 'open' }))
    await screen.findByRole('dialog', { name: 'New text' })
    await user.click(encryptSwitch())
    await fill(user, '0722000111', 'sealed')
    await user.click(submitButton())
    await waitFor(() => {
      expect(backend.sent).toHaveLength(2)
    })
    expect(backend.sent[1]).toMatchObject({ deviceId: 'pixel', isE2EEncrypted: true, message: '[E2E encrypted]' })
    expect(backend.sent[1]).not.toHaveProperty('subscriptionId')
  })
})

describe('phones', () => {
  it('one phone: no phone field', async () => {
    await openDialog(composeBackend([phone('pixel', { name: 'Pixel 8' })]))
    expect(screen.queryByRole('combobox', { name: 'From' })).toBeNull()
    expect(submitButton()).toBeEnabled()
  })

  it('a loaded list without a phone that can send: only the note, and no sending', async () => {
    await openDialog(composeBackend([phone('off', { dashboardAccess: false })]))
    expect(within(dialog()!).getByText(/^Link a phone first/)).toBeInTheDocument()
    expect(screen.queryByRole('textbox', { name: 'Phone number' })).toBeNull()
    expect(submitButton()).toBeDisabled()
  })

  it('a list that never loaded: the form without a phone, and no sending', async () => {
    const backend = composeBackend()
    backend.phones = () => {
      throw new ApiError('Too many requests', 429, 'RATE_LIMITED')
    }
    await openDialog(backend)
    expect(numberField()).toBeInTheDocument()
    expect(screen.queryByRole('combobox', { name: 'From' })).toBeNull()
    expect(submitButton()).toBeDisabled()
  })

  it('a failed reload keeps the loaded phones, and sending stays on', async () => {
    const { user, backend, queryClient, onSent } = await openDialog()
    await screen.findByRole('combobox', { name: 'From' })
    await failPhonesReload(backend, queryClient)
    expect(screen.getByRole('combobox', { name: 'From' })).toHaveTextContent('Pixel 8')
    await fill(user, '0722000111', 'still on')
    expect(submitButton()).toBeEnabled()
    await user.click(submitButton())
    await waitFor(() => {
      expect(onSent).toHaveBeenCalledWith('0722000111')
    })
  })
})

describe('layout', () => {
  it('lays the text out in the direction of its own words', async () => {
    await openDialog()
    expect(textField()).toHaveAttribute('dir', 'auto')
  })
})
