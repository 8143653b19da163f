// For the tests of the composer and the New text dialog: a scripted backend (the phone list, a
// phone's public key, and a live connection that records what is sent and answers as the test
// says), and two phones to send from.

import type { QueryClient } from '@tanstack/react-query'
import { act, screen, waitFor } from '@testing-library/react'
import type { UserEvent } from '@testing-library/user-event'
import { expect } from 'vitest'
import { queryKeys } from '../data/query-keys'
import type { Phone } from '../data/types'
import { ApiError } from '../shell/api-error'
import type { HttpMethod } from '../shell/backend-types'
import type { SendResult, SendSmsPayload } from '../shell/live-types'
import { phone } from './records'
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

/**
 * A phone's public key as the service hands it out (SPKI, base64): a 2048-bit RSA key, made once
 * for these tests. Making one per test took long, the more so on a busy machine.
 */
export const phoneKey =
  'MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEAkeoSzC1duvdjnDj5cB8SR7xDl+2HMtoGUA/L8lxUcW3yZWjQIZQoyjMS' +
  'shgugvMG8749MTrO0TCFTlfwPwexuwNKXrNDt/D/0DkFSU5tUR2ATnyk5R6RL6IAyGtUbc+8b+NhM7PI+HXnRKTBN+jd2Wgms+Xv' +
  '3iYN+ddqZdavFbXsVO8U8ILkz9d5XdoIt3LVwFpt95UaqSipC4FmTHk8O+QizvRHzfW6p20lk9aw+MqbPpa06K1oi3T1rmWDu7Zd' +
  'oXx7B72gZrsIih0c8c80L7ROezM6xuY5ySMHm9Fbhb+IA1HIu2ldlwFUCbRNe+Fc/+HOj4mvLOpIAWrNF/Jq8wIDAQAB'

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
