// The backend inside the shell: the shell's adapter joined with the live connection. This module
// is loaded on demand, inside the shell only (see load-backend.ts), so the adapter, the live
// connection and its Socket.IO client come in one chunk of their own.

import { openLiveConnection } from '../live/connection'
import type { BackendAdapter } from '../shell/backend-types'
import { createShellBackend } from '../shell/backend'

export const shellBackend: BackendAdapter = createShellBackend(openLiveConnection)
