import { useQueryClient } from '@tanstack/react-query'
import i18next from 'i18next'
import { useCallback, useState } from 'react'
import { queryKeys } from '../data/query-keys'
import type { Phone } from '../data/types'
import { toast } from '../kit/toast'
import { useSession } from '../session/session'
import { toApiError } from '../shell/api-error'
import type { SendSmsPayload } from '../shell/live-types'
import { encryptForPhone } from './e2e'
import { useLive } from './provider'
import { SendError } from './send-error'

/** What a screen asks to send. */
export interface SendRequest {
  /** The sending phone. */
  phone: Phone
  /** The recipient's number. */
  to: string
  text: string
  encrypt: boolean
  /** The SIM to send through. */
  subscriptionId?: number
}

/** What the page shows for a failed send. */
function failureText(failure: unknown): string {
  if (failure instanceof SendError) {
    if (failure.unlinked) return i18next.t('compose.unlinked')
    if (failure.message === 'not-connected') return i18next.t('compose.notConnected')
    if (failure.message === 'failed') return i18next.t('compose.failed')
    return failure.message
  }
  return toApiError(failure).status === 0 ? i18next.t('errors.network') : i18next.t('compose.failed')
}

/**
 * Sends texts and shows how each send ended. `send` resolves true when the text went out
 * (sent, queued or without an answer yet), false after a failure; `busy` is true while a send of
 * this hook runs. A send that ends after its session did (the user signed out while it waited
 * for its answer) shows nothing: its toast would land on the sign-in screen or another account.
 */
export function useSendText() {
  const { request, sessionEpoch } = useSession()
  const live = useLive()
  const liveSend = live.send
  const queryClient = useQueryClient()
  const [busy, setBusy] = useState(false)

  const send = useCallback(
    async (sending: SendRequest): Promise<boolean> => {
      setBusy(true)
      const epoch = sessionEpoch()
      const sessionEnded = () => sessionEpoch() !== epoch
      try {
        let textPart: Pick<SendSmsPayload, 'message' | 'isE2EEncrypted' | 'encryptedPayload'>
        if (sending.encrypt) {
          const device = await request<{ publicKey?: unknown } | null>(
            'GET',
            '/devices/' + encodeURIComponent(sending.phone.id),
          )
          const publicKey = device?.publicKey
          if (typeof publicKey !== 'string' || publicKey === '') throw new SendError('failed')
          textPart = {
            message: '[E2E encrypted]',
            isE2EEncrypted: true,
            encryptedPayload: await encryptForPhone(publicKey, sending.to, sending.text),
          }
        } else {
          textPart = { message: sending.text }
        }
        const payload: SendSmsPayload = {
          deviceId: sending.phone.id,
          phoneNumber: sending.to,
          ...textPart,
          ...(sending.subscriptionId !== undefined ? { subscriptionId: sending.subscriptionId } : {}),
        }
        const { outcome } = await liveSend(payload)
        if (sessionEnded()) return true
        if (outcome === 'queued') toast(i18next.t('compose.queued'))
        else if (outcome === 'no-answer') toast.warning(i18next.t('compose.noAnswer'))
        void queryClient.invalidateQueries({ queryKey: queryKeys.messages() })
        return true
      } catch (failure) {
        if (!sessionEnded()) toast.error(failureText(failure))
        return false
      } finally {
        setBusy(false)
      }
    },
    [request, sessionEpoch, liveSend, queryClient],
  )

  return { send, busy }
}
