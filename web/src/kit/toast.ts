import type { ExternalToast, toast as SonnerToast } from 'sonner'

/**
 * The page's one toast function, with the toast library's call shape. The library is loaded on
 * first use, so it stays out of the entry bundle; calls made before it has loaded are queued and
 * replayed in order, and the host shows them once it mounts.
 *
 * Every toast gets its id at once (the caller's, or a fresh one), so a caller can dismiss or
 * replace a toast that is still in the queue.
 */

type Sonner = typeof SonnerToast
type Message = Parameters<Sonner>[0]
type Kind = 'success' | 'error' | 'warning' | 'info'
export type ToastId = string | number
export type ToastOptions = ExternalToast

type Call = (sonner: Sonner) => void

let loaded: Sonner | null = null
let loading: Promise<void> | null = null
let queue: Call[] = []
let counter = 0

function load(): void {
  if (loading) return
  loading = import('./toaster').then(
    (module) => {
      loaded = module.libraryToast
      const pending = queue
      queue = []
      for (const call of pending) call(module.libraryToast)
    },
    () => {
      // The chunk could not be fetched: drop what waited and try again on the next toast.
      queue = []
      loading = null
    },
  )
}

function run(call: Call): void {
  if (loaded) {
    call(loaded)
    return
  }
  queue.push(call)
  load()
}

function withId(options: ToastOptions | undefined): ToastOptions & { id: ToastId } {
  if (options?.id !== undefined) return { ...options, id: options.id }
  counter += 1
  return { ...options, id: `toast-${counter}` }
}

function show(kind: Kind | null, message: Message, options?: ToastOptions): ToastId {
  const data = withId(options)
  run((sonner) => {
    if (kind) sonner[kind](message, data)
    else sonner(message, data)
  })
  return data.id
}

type Toast = ((message: Message, options?: ToastOptions) => ToastId) & {
  [K in Kind]: (message: Message, options?: ToastOptions) => ToastId
} & {
  /** Closes the toast with this id, or every toast when none is given. */
  dismiss: (id?: ToastId) => void
}

export const toast: Toast = Object.assign(
  (message: Message, options?: ToastOptions) => show(null, message, options),
  {
    success: (message: Message, options?: ToastOptions) => show('success', message, options),
    error: (message: Message, options?: ToastOptions) => show('error', message, options),
    warning: (message: Message, options?: ToastOptions) => show('warning', message, options),
    info: (message: Message, options?: ToastOptions) => show('info', message, options),
    dismiss: (id?: ToastId) => {
      run((sonner) => {
        sonner.dismiss(id)
      })
    },
  },
)
