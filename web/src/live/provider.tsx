// Ties the live connection to the page: opened while someone is signed in, it patches the data
// cache with phone status, refreshes the message lists and raises notifications for new texts.

import { useQueryClient, type QueryClient } from '@tanstack/react-query'
import i18next from 'i18next'
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from 'react'
import { queryKeys } from '../data/query-keys'
import type { Phone } from '../data/types'
import { useSession } from '../session/session'
import { isWindowActive, notifyDesktop } from '../shell/glue'
import type {
  IncomingText,
  LiveCallbacks,
  LiveConnection,
  LiveState,
  PhoneStatusEvent,
  SendResult,
  SendSmsPayload,
} from '../shell/live-types'
import { getPrefs } from '../state/prefs'
import { SendError } from './send-error'

/** A burst of message events gives one refresh of the lists, this long after its last event. */
export const messagesRefreshDelayMs = 150

export interface LiveValue {
  state: LiveState
  /** Sends through the open connection; fails with `SendError` "not-connected" when there is none. */
  send(payload: SendSmsPayload): Promise<SendResult>
  /** The conversation on screen (a number), or null; incoming texts from it raise no notification. */
  setActiveThread(number: string | null): void
}

const LiveContext = createContext<LiveValue | null>(null)

/** Patches the cached phones with a status, or reloads them when none of them matches. */
export function applyPhoneStatus(queryClient: QueryClient, status: PhoneStatusEvent): void {
  const phones = queryClient.getQueryData<Phone[]>(queryKeys.phones())
  const matches = (phone: Phone | null | undefined) => phone?.clientId === status.clientId
  if (!Array.isArray(phones) || !phones.some(matches)) {
    void queryClient.invalidateQueries({ queryKey: queryKeys.phones() })
    return
  }
  queryClient.setQueryData<Phone[]>(
    queryKeys.phones(),
    phones.map((phone) =>
      matches(phone)
        ? { ...phone, isOnline: status.isOnline, lastSeenAt: status.lastSeenAt ?? phone.lastSeenAt }
        : phone,
    ),
  )
}

/** The notification for an incoming text, unless the preferences or the screen say otherwise. */
function notifyIncoming(text: IncomingText, activeThread: string | null): void {
  const prefs = getPrefs()
  if (!prefs.notify) return
  if (isWindowActive() && activeThread === text.from) return
  const title =
    text.from === '' || text.from.startsWith('[') ? i18next.t('messages.hiddenNumber') : text.from
  let body: string
  if (!prefs.notifyShowsText) body = i18next.t('notify.newText')
  else body = text.encrypted ? i18next.t('messages.encrypted') : text.text
  notifyDesktop(title, body).catch(() => {
    // A notification that cannot be shown is not worth a message of its own.
  })
}

export function LiveProvider({ children }: { children?: ReactNode }) {
  const { status, backend, signOut } = useSession()
  const queryClient = useQueryClient()
  const [state, setState] = useState<LiveState>('offline')
  const connectionRef = useRef<LiveConnection | null>(null)
  const activeThreadRef = useRef<string | null>(null)
  // The connection outlives changes of the session's functions; it always calls the current one.
  const signOutRef = useRef(signOut)
  useEffect(() => {
    signOutRef.current = signOut
  }, [signOut])

  const signedIn = status === 'signed-in'
  useEffect(() => {
    if (!signedIn || !backend) return
    let open = true
    let refreshTimer: ReturnType<typeof setTimeout> | undefined

    const callbacks: LiveCallbacks = {
      onState(next) {
        if (open) setState(next)
      },
      onPhoneStatus(phoneStatus) {
        if (open) applyPhoneStatus(queryClient, phoneStatus)
      },
      onPhonesChanged() {
        if (open) void queryClient.invalidateQueries({ queryKey: queryKeys.phones() })
      },
      onMessagesChanged() {
        if (!open) return
        clearTimeout(refreshTimer)
        refreshTimer = setTimeout(() => {
          void queryClient.invalidateQueries({ queryKey: queryKeys.messages() })
        }, messagesRefreshDelayMs)
      },
      onIncoming(text) {
        if (open) notifyIncoming(text, activeThreadRef.current)
      },
      onSignedOut() {
        if (open) void signOutRef.current()
      },
    }

    const connection = backend.connectLive(callbacks)
    connectionRef.current = connection
    return () => {
      open = false
      clearTimeout(refreshTimer)
      connection.close()
      if (connectionRef.current === connection) connectionRef.current = null
      setState('offline')
    }
  }, [signedIn, backend, queryClient])

  const send = useCallback((payload: SendSmsPayload): Promise<SendResult> => {
    const connection = connectionRef.current
    if (!connection) return Promise.reject(new SendError('not-connected'))
    return connection.send(payload)
  }, [])

  const setActiveThread = useCallback((number: string | null) => {
    activeThreadRef.current = number
  }, [])

  const value = useMemo<LiveValue>(
    () => ({ state, send, setActiveThread }),
    [state, send, setActiveThread],
  )
  return <LiveContext.Provider value={value}>{children}</LiveContext.Provider>
}

export function useLive(): LiveValue {
  const value = useContext(LiveContext)
  if (!value) throw new Error('useLive must be used inside LiveProvider')
  return value
}
