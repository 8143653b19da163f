// For the tests of the composer and the New text dialog: a scripted backend (the phone list, a
// phone's public key, and a live connection that records what is sent and answers as the test
// says), and two phones to send from.

import type { QueryClient } from '@tanstack/react-query'
import { act, screen, waitFor } from '@testing-library/react'
import type { UserEvent } from '@testing-library/user-event'
import { expect } from 'vitest'
import { queryKeys } from '../../data/query-keys'
import type { Phone } from '../../data/types'
import { ApiError } from '../../shell/api-error'
import type { HttpMethod } from '../../shell/backend-types'
import type { SendResult, SendSmsPayload } from '../../shell/live-types'
import { phone } from '../../test/records'
import { scriptedBackend, type ScriptedBackend } from './test-harness'

/** Two phones that can take sealed texts; "pixel" is the account's main one. */
export const twoPhones = [
  phone('pixel', { name: 'Pixel 8', isDefault: true }),
  phone('galaxy', { name: 'Galaxy A54', isOnline: false }),
]

export interface ComposeBackend extends ScriptedBackend {
  /** What each send asked the live connection to deliver, in order. */
  sent: SendSmsPayload[]
  /** The answer of GET /devices; a throw fails the request. */
  phones: () => Phone[]
  /** The live connection's answer to a send. */
  answer: (payload: SendSmsPayload) => Promise<SendResult>
}

let phoneKeyMade: Promise<string> | null = null

/**
 * A phone's public key as the service hands it out (SPKI, base64). One key serves every test of a
 * file: making an RSA key takes long, the more so on a busy machine.
 */
export function phoneKey(): Promise<string> {
  phoneKeyMade ??= makePhoneKey()
  return phoneKeyMade
}

async function makePhoneKey(): Promise<string> {
  const keys = await crypto.subtle.generateKey(
    { name: 'RSA-OAEP', modulusLength: 2048, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-1' },
    true,
    ['encrypt', 'decrypt'],
  )
  const spki = new Uint8Array(await crypto.subtle.exportKey('spki', keys.publicKey))
  return btoa(String.fromCharCode(...spki))
}

export function composeBackend(phones: Phone[] = twoPhones, publicKey = ''): ComposeBackend {
  const base = scriptedBackend()
  const backend: ComposeBackend = {
    ...base,
    sent: [],
    phones: () => phones,
    answer: async () => ({ outcome: 'sent' }),
  }
  const baseRequest = base.adapter.request
  backend.adapter = {
    ...base.adapter,
    request: async <T>(method: HttpMethod, path: string, body?: unknown) => {
      if (method === 'GET' && path === '/devices') {
        base.calls.push(`${method} ${path}`)
        return { devices: backend.phones() } as T
      }
      if (method === 'GET' && path.startsWith('/devices/')) {
        base.calls.push(`${method} ${path}`)
        if (publicKey === '') throw new ApiError('Not found', 404, 'NOT_FOUND')
        return { publicKey } as T
      }
      return baseRequest<T>(method, path, body)
    },
    connectLive(callbacks) {
      base.live.callbacks = callbacks
      callbacks.onState('online')
      return {
        send: (payload) => {
          backend.sent.push(payload)
          return backend.answer(payload)
        },
        close: () => {
          base.live.callbacks = null
        },
      }
    },
  }
  return backend
}

/** Makes the phone list fail from now on and reloads it; resolves once the reload has failed. */
export async function failPhonesReload(backend: ComposeBackend, queryClient: QueryClient) {
  backend.phones = () => {
    throw new ApiError('Too many requests', 429, 'RATE_LIMITED')
  }
  await act(() => queryClient.refetchQueries({ queryKey: queryKeys.phones() }).catch(() => undefined))
  await waitFor(() => {
    expect(queryClient.getQueryState(queryKeys.phones())?.status).toBe('error')
  })
}

/** Opens the select with the given accessible name and picks the option whose text starts so. */
export async function pick(user: UserEvent, selectName: string | RegExp, optionStart: string) {
  await user.click(screen.getByRole('combobox', { name: selectName }))
  const option = (await screen.findAllByRole('option')).find((element) =>
    (element.textContent ?? '').startsWith(optionStart),
  )
  if (!option) throw new Error(`no option starting with ${optionStart}`)
  await user.click(option)
}
