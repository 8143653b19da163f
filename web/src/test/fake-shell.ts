// A stand-in for the desktop shell's script bridge, with the same contract: `invoke` resolves
// with a command's answer or rejects with its failure value as it stands (a text or an object).

import type { ShellBridge } from '../shell/bridge'

export type Handler = (args: Record<string, unknown>) => unknown

export interface FakeShell {
  /** Every call in order, with the arguments exactly as the page passed them. */
  calls: Array<{ cmd: string; args: Record<string, unknown> }>
  handlers: Map<string, Handler>
  callbacks: Map<number, (msg: unknown) => void>
  on(cmd: string, handler: Handler): void
  callsOf(cmd: string): Array<Record<string, unknown>>
  /** Delivers a message to a registered callback, as the shell does for events. */
  deliver(callbackId: number, msg: unknown): void
}

/** Installs a fake bridge on `window`. A handler that throws makes the call reject with the thrown value. */
export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  let nextCallback = 1
  const shell: FakeShell = {
    calls: [],
    handlers: new Map(Object.entries(handlers)),
    callbacks: new Map(),
    on(cmd, handler) {
      shell.handlers.set(cmd, handler)
    },
    callsOf(cmd) {
      return shell.calls.filter((call) => call.cmd === cmd).map((call) => call.args)
    },
    deliver(callbackId, msg) {
      shell.callbacks.get(callbackId)?.(msg)
    },
  }
  const bridge: ShellBridge = {
    async invoke(cmd, args) {
      const given = (args ?? {}) as Record<string, unknown>
      shell.calls.push({ cmd, args: given })
      const handler = shell.handlers.get(cmd)
      if (!handler) throw `Command ${cmd} not found`
      return await handler(given)
    },
    callback(fn) {
      const id = nextCallback++
      shell.callbacks.set(id, fn)
      return id
    },
    uncallback(id) {
      shell.callbacks.delete(id)
    },
  }
  Object.defineProperty(window, '__CORVANTIS_SHELL__', {
    value: Object.freeze(bridge),
    configurable: true,
    writable: false,
  })
  return shell
}

export function removeFakeShell(): void {
  delete (window as { __CORVANTIS_SHELL__?: unknown }).__CORVANTIS_SHELL__
}

/** The shell's error object for the session and request commands. */
export function shellError(status: number, message: string, code: string | null = null, body: unknown = null) {
  return { body, code, message, status }
}

export const testServerInfo = {
  apiBase: 'http://127.0.0.1:47800/_api',
  socketUrl: 'http://127.0.0.1:47800',
  isProduction: false,
  version: '1.0.0',
  store: false,
}

/** Resolves after pending promise callbacks have run. */
export async function flushPromises(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve()
}
