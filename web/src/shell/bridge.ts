// The one road to the desktop shell: the script bridge that the shell injects at document start.

/** The object the shell defines as `window.__CORVANTIS_SHELL__`. */
export interface ShellBridge {
  invoke(cmd: string, args?: object): Promise<unknown>
  callback(fn: (msg: unknown) => void): number
  uncallback(id: number): void
}

declare global {
  interface Window {
    __CORVANTIS_IN_SHELL__?: unknown
    __CORVANTIS_SHELL__?: ShellBridge
  }
}

/** True inside the desktop shell. Tested once, when the page's script loads. */
export const inShell: boolean =
  typeof window !== 'undefined' && window.__CORVANTIS_IN_SHELL__ === true

function bridge(): ShellBridge {
  const shell = typeof window !== 'undefined' ? window.__CORVANTIS_SHELL__ : undefined
  if (!shell || typeof shell.invoke !== 'function') {
    throw new Error('The desktop shell bridge is not available.')
  }
  return shell
}

/**
 * Invokes a shell command as it stands: no `lang` is added and a failure is the command's own
 * error value (a text, or the error object of the session and request commands).
 */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  try {
    return bridge().invoke(cmd, args ?? {}) as Promise<T>
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error))
  }
}

/** Registers a function the shell can call (event delivery); answers its callback id. */
export function registerCallback(fn: (msg: unknown) => void): number {
  return bridge().callback(fn)
}

export function unregisterCallback(id: number): void {
  try {
    bridge().uncallback(id)
  } catch {
    // The bridge is gone: nothing left to unregister.
  }
}
