import { act, screen, waitFor } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { queryKeys } from '../../../data/query-keys'
import type { Phone } from '../../../data/types'
import { ApiError } from '../../../shell/api-error'
import type { HttpMethod } from '../../../shell/backend-types'
import { phoneAppStoreUrl } from '../../../shell/build-settings'
import { installFakeShell, removeFakeShell, type FakeShell } from '../../../test/fake-shell'
import { phone } from '../../../test/records'
import { PhonesPanel } from './PhonesPanel'
import { renderSignedIn, scriptedBackend } from '../../../test/test-harness'

vi.hoisted(() => {
  ;(window as { __CORVANTIS_IN_SHELL__?: unknown }).__CORVANTIS_IN_SHELL__ = true
})

const flagKey = 'corvantis-phones-open'

let shell: FakeShell
beforeEach(() => {
  window.localStorage.clear()
  shell = installFakeShell({ 'plugin:opener|open_url': () => null })
})
afterEach(() => {
  removeFakeShell()
  window.localStorage.clear()
})

const twoPhones = [phone('a', { name: 'Phone a', isDefault: true }), phone('b', { name: 'Phone b', isOnline: false })]

/** The scripted backend answering the phones list with `devices()` on every request. */
function phonesBackend(devices: () => Phone[] | Error) {
  const backend = scriptedBackend()
  const fallback = backend.adapter.request
  backend.adapter.request = async <T,>(method: HttpMethod, path: string, body?: unknown) => {
    if (path !== '/devices') return fallback<T>(method, path, body)
    backend.calls.push(`${method} ${path}`)
    const answer = devices()
    if (answer instanceof Error) throw answer
    return { devices: answer } as T
  }
  return backend
}

const header = () => screen.getByRole('button', { name: /^Phones/ })
const phoneNames = () => screen.queryAllByRole('listitem').map((item) => item.querySelector('span + div span')?.textContent)
const loadError = () => screen.queryByText("The texts didn't load.")

async function renderPanel(devices: () => Phone[] | Error = () => twoPhones) {
  const rendered = await renderSignedIn(<PhonesPanel />, phonesBackend(devices))
  await waitFor(() => expect(rendered.backend.calls).toContain('GET /devices'))
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)))
  return { ...rendered, user: userEvent.setup() }
}

describe('phones panel', () => {
  it('lists the phones in the server\'s order under a header with the count', async () => {
    await renderPanel(() => [
      phone('z', { name: 'Phone z', isOnline: false }),
      phone('a', { name: 'Phone a' }),
      phone('m', { name: 'Phone m' }),
    ])
    expect(header()).toHaveTextContent('Phones2 of 3 connected')
    expect(header()).toHaveAttribute('aria-expanded', 'true')
    expect(phoneNames()).toEqual(['Phone z', 'Phone a', 'Phone m'])
  })

  describe('open flag', () => {
    it.each([
      // stored flag (null: none), whether the panel starts open
      ['0', false],
      ['1', true],
      ['false', true],
      [' 0', true],
      ['', true],
      [null, true],
    ])('a stored flag %j starts the panel open: %s', async (stored, open) => {
      if (stored !== null) window.localStorage.setItem(flagKey, stored)
      await renderPanel()
      expect(header()).toHaveAttribute('aria-expanded', String(open))
      expect(phoneNames()).toEqual(open ? ['Phone a', 'Phone b'] : [])
      // The count stays in the header while the panel is closed.
      expect(header()).toHaveTextContent('1 of 2 connected')
    })

    it('stores "0" on closing and "1" on opening', async () => {
      const { user } = await renderPanel()
      await user.click(header())
      expect(header()).toHaveAttribute('aria-expanded', 'false')
      expect(window.localStorage.getItem(flagKey)).toBe('0')
      expect(phoneNames()).toEqual([])
      await user.click(header())
      expect(header()).toHaveAttribute('aria-expanded', 'true')
      expect(window.localStorage.getItem(flagKey)).toBe('1')
    })

    it('starts open and still toggles when the storage refuses every access', async () => {
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
        throw new DOMException('denied', 'SecurityError')
      })
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
        throw new DOMException('full', 'QuotaExceededError')
      })
      const { user } = await renderPanel()
      expect(header()).toHaveAttribute('aria-expanded', 'true')
      await user.click(header())
      expect(header()).toHaveAttribute('aria-expanded', 'false')
      await user.click(header())
      expect(header()).toHaveAttribute('aria-expanded', 'true')
    })
  })

  it('offers the phone app when no phone is linked, and ignores a browser that does not open', async () => {
    const { user } = await renderPanel(() => [])
    expect(screen.getByText('No phone linked yet')).toBeInTheDocument()
    expect(screen.getByText(/Install the app on your Android phone/)).toBeInTheDocument()
    expect(header()).toHaveTextContent(/^Phones$/)
    await user.click(screen.getByRole('button', { name: 'Get it on Google Play' }))
    await waitFor(() => expect(shell.callsOf('plugin:opener|open_url')).toEqual([{ url: phoneAppStoreUrl }]))
    expect(phoneAppStoreUrl).toBe('https://play.google.com/store/apps/details?id=io.corvantis.phone')
    shell.on('plugin:opener|open_url', () => {
      throw 'no browser'
    })
    await user.click(screen.getByRole('button', { name: 'Get it on Google Play' }))
    await waitFor(() => expect(shell.callsOf('plugin:opener|open_url')).toHaveLength(2))
    expect(screen.getByText('No phone linked yet')).toBeInTheDocument()
  })

  it('shows a failed first load in the open body only, without a count', async () => {
    const { user } = await renderPanel(() => new ApiError('Bad request', 400, 'BAD_REQUEST'))
    expect(loadError()).toBeInTheDocument()
    expect(header()).toHaveTextContent(/^Phones$/)
    expect(screen.queryByText('No phone linked yet')).toBeNull()
    await user.click(header())
    expect(loadError()).toBeNull()
  })

  it('keeps the phones of the last load when a reload fails, and drops the count until one succeeds', async () => {
    let fail = false
    const { queryClient } = await renderPanel(() => (fail ? new ApiError('Bad request', 400, 'BAD_REQUEST') : twoPhones))
    expect(header()).toHaveTextContent('1 of 2 connected')
    fail = true
    await act(() => queryClient.refetchQueries({ queryKey: queryKeys.phones() }))
    await waitFor(() => expect(loadError()).toBeInTheDocument())
    expect(phoneNames()).toEqual(['Phone a', 'Phone b'])
    expect(header()).toHaveTextContent(/^Phones$/)
    fail = false
    await act(() => queryClient.refetchQueries({ queryKey: queryKeys.phones() }))
    await waitFor(() => expect(loadError()).toBeNull())
    expect(header()).toHaveTextContent('1 of 2 connected')
  })
})
