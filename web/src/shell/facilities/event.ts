import { invoke, registerCallback, unregisterCallback } from '../bridge'

/** What the shell hands an event handler. */
export interface ShellEvent {
  event: string
  id: number
  payload: unknown
}

function isShellEvent(msg: unknown): msg is ShellEvent {
  return typeof msg === 'object' && msg !== null && 'payload' in msg
}

/**
 * Subscribes to a shell event from any source. Resolves with the function that ends the
 * subscription; a failed subscription leaves no callback behind.
 */
export async function listen(
  event: string,
  handler: (event: ShellEvent) => void,
): Promise<() => void> {
  const callbackId = registerCallback((msg) => {
    if (isShellEvent(msg)) handler(msg)
  })
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: callbackId,
    })
  } catch (error) {
    unregisterCallback(callbackId)
    throw error
  }
  let ended = false
  return () => {
    if (ended) return
    ended = true
    invoke('plugin:event|unlisten', { event, eventId }).catch(() => {})
    unregisterCallback(callbackId)
  }
}
