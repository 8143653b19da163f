import { useQueryClient } from '@tanstack/react-query'
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  type ReactNode,
} from 'react'
import { ApiError, toApiError } from '../shell/api-error'
import type { BackendAdapter, HttpMethod } from '../shell/backend-types'
import type { ServerInfo } from '../shell/types'

export type SessionStatus = 'starting' | 'signed-in' | 'signed-out' | 'unreachable' | 'broken'

/** While unreachable, a new load starts this often. */
export const sessionRetryMs = 15000

export interface SessionValue {
  status: SessionStatus
  backend: BackendAdapter | null
  server: ServerInfo | null
  /** The text shown for `broken`, else null. */
  problem: string | null
  /** The one road for calls to the service. */
  request<T = unknown>(method: HttpMethod, path: string, body?: unknown): Promise<T>
  /** Starts a new load at once. */
  retry(): void
  signIn(email: string, password: string): Promise<void>
  signOut(): Promise<void>
  /**
   * Which sign-in is current: the number changes at every sign-in and sign-out. Work that began
   * under an earlier number (a text still waiting for its answer, say) belongs to a session that
   * has ended and shows nothing.
   */
  sessionEpoch(): number
}

interface State {
  status: SessionStatus
  backend: BackendAdapter | null
  server: ServerInfo | null
  problem: string | null
}

type Action =
  | { type: 'backend'; backend: BackendAdapter }
  | { type: 'server'; server: ServerInfo }
  | { type: 'status'; status: Exclude<SessionStatus, 'broken'> }
  | { type: 'broken'; problem: string }

function reduce(state: State, action: Action): State {
  switch (action.type) {
    case 'backend':
      return { ...state, backend: action.backend }
    case 'server':
      return { ...state, server: action.server }
    case 'status':
      if (state.status === action.status && state.problem === null) return state
      return { ...state, status: action.status, problem: null }
    case 'broken':
      return { ...state, status: 'broken', problem: action.problem }
  }
}

const initialState: State = { status: 'starting', backend: null, server: null, problem: null }

const SessionContext = createContext<SessionValue | null>(null)

function problemText(error: unknown): string {
  if (error instanceof Error) return error.message
  return toApiError(error).message
}

export interface SessionProviderProps {
  children?: ReactNode
  /** Where the backend adapter comes from. */
  loadBackend: () => Promise<BackendAdapter>
}

/** Loads the backend, restores the session at start and holds the session status. */
export function SessionProvider({ children, loadBackend }: SessionProviderProps) {
  const queryClient = useQueryClient()
  const [state, dispatch] = useReducer(reduce, initialState)
  const backendRef = useRef<BackendAdapter | null>(null)
  // Every load takes a number; a load whose number is no longer the latest drops its results.
  const latestLoad = useRef(0)
  // Loads that have not ended, superseded ones included: a superseded restore still runs in the
  // shell and holds its token lock.
  const loadsRunning = useRef(0)
  const epochRef = useRef(0)
  const loadBackendRef = useRef(loadBackend)
  useEffect(() => {
    loadBackendRef.current = loadBackend
  }, [loadBackend])

  const load = useCallback(async () => {
    const id = ++latestLoad.current
    const current = () => id === latestLoad.current
    loadsRunning.current++
    try {
      let backend: BackendAdapter
      try {
        backend = await loadBackendRef.current()
        if (!current()) return
        backendRef.current = backend
        dispatch({ type: 'backend', backend })
        const server = await backend.serverInfo()
        if (!current()) return
        dispatch({ type: 'server', server })
      } catch (error) {
        if (current()) dispatch({ type: 'broken', problem: problemText(error) })
        return
      }
      try {
        const answer = await backend.restore()
        if (!current()) return
        if (answer === 'signed-in' || answer === 'signed-out') {
          dispatch({ type: 'status', status: answer })
        } else {
          // An answer the page does not know is no session state: try again later.
          dispatch({ type: 'status', status: 'unreachable' })
        }
      } catch (error) {
        if (!current()) return
        dispatch({ type: 'status', status: toApiError(error).signedOut ? 'signed-out' : 'unreachable' })
      }
    } finally {
      loadsRunning.current--
    }
  }, [])

  useEffect(() => {
    void load()
    const loads = latestLoad
    return () => {
      loads.current++
    }
  }, [load])

  useEffect(() => {
    if (state.status !== 'unreachable') return
    const timer = setInterval(() => {
      // A restore can take longer than the interval (it waits for the shell's token lock and
      // its request may run up to 30 s). A new load would supersede it, so its answer could
      // never land and the restores would pile up behind the lock: skip the tick instead.
      if (loadsRunning.current === 0) void load()
    }, sessionRetryMs)
    return () => clearInterval(timer)
  }, [state.status, load])

  const signOutLocally = useCallback(() => {
    epochRef.current++
    dispatch({ type: 'status', status: 'signed-out' })
    queryClient.clear()
  }, [queryClient])

  const request = useCallback(
    async <T,>(method: HttpMethod, path: string, body?: unknown): Promise<T> => {
      const backend = backendRef.current
      if (!backend) throw new ApiError('starting', 0, 'LOCAL')
      const epoch = epochRef.current
      try {
        return await backend.request<T>(method, path, body)
      } catch (failure) {
        const error = toApiError(failure)
        // A lost sign-in counts only for the session the request began in: an answer that
        // arrives after a sign-out and a new sign-in is about the account that has left.
        if (error.signedOut && epoch === epochRef.current) signOutLocally()
        throw error
      }
    },
    [signOutLocally],
  )

  const signIn = useCallback(
    async (email: string, password: string) => {
      const backend = backendRef.current
      if (!backend) return
      try {
        await backend.login(email, password)
      } catch (failure) {
        throw toApiError(failure)
      }
      epochRef.current++
      queryClient.clear()
      dispatch({ type: 'status', status: 'signed-in' })
    },
    [queryClient],
  )

  const signOut = useCallback(async () => {
    try {
      await backendRef.current?.logout()
    } catch {
      // Signing out locally matters more than the shell's answer.
    }
    signOutLocally()
  }, [signOutLocally])

  const retry = useCallback(() => void load(), [load])
  const sessionEpoch = useCallback(() => epochRef.current, [])

  const value = useMemo<SessionValue>(
    () => ({ ...state, request, retry, signIn, signOut, sessionEpoch }),
    [state, request, retry, signIn, signOut, sessionEpoch],
  )

  return <SessionContext.Provider value={value}>{children}</SessionContext.Provider>
}

export function useSession(): SessionValue {
  const value = useContext(SessionContext)
  if (!value) throw new Error('useSession must be used inside SessionProvider')
  return value
}
