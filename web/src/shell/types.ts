// Shapes the shell hands to the page.

/** The answer of `server_info`. */
export interface ServerInfo {
  apiBase: string
  socketUrl: string
  isProduction: boolean
  version: string
  /** The program runs as a store package: notifications go through `store_notify`. */
  store: boolean
}

/** The answer of `update_state` and `update_check`. */
export interface UpdateState {
  enabled: boolean
  /** Version of a downloaded update that waits for a restart. */
  ready: string | null
}

/** What `session_restore` answers. */
export type RestoreAnswer = 'signed-in' | 'signed-out'
