/** The page's one error for everything that reaches the service or the session. */
export class ApiError extends Error {
  /** HTTP status of the service's answer; 0 when no answer came or the failure was local. */
  readonly status: number
  /** "SIGNED_OUT", "NETWORK", "TIMEOUT", "LOCAL" or a code from the server. */
  declare readonly code?: string
  /** The server's JSON answer, when the shell passed one. */
  declare readonly body?: unknown

  constructor(message: string, status: number, code?: string, body?: unknown) {
    super(message)
    this.name = 'ApiError'
    this.status = status
    if (code !== undefined) this.code = code
    if (body !== undefined) this.body = body
  }

  get signedOut(): boolean {
    return this.code === 'SIGNED_OUT'
  }
}

function asText(value: unknown): string {
  try {
    return String(value)
  } catch {
    // Objects without a prototype (or with a throwing toString) cannot be written by String.
    try {
      return JSON.stringify(value) ?? 'unknown error'
    } catch {
      return 'unknown error'
    }
  }
}

/** Turns any failure into an `ApiError`. */
export function toApiError(value: unknown): ApiError {
  if (value instanceof ApiError) return value
  if (typeof value === 'object' && value !== null && 'status' in value && 'message' in value) {
    const shaped = value as { status: unknown; message: unknown; code?: unknown; body?: unknown }
    const status =
      typeof shaped.status === 'number' && Number.isFinite(shaped.status) ? shaped.status : 0
    const message = typeof shaped.message === 'string' ? shaped.message : asText(shaped.message)
    const code = shaped.code === null || shaped.code === undefined ? undefined : asText(shaped.code)
    return new ApiError(message, status, code, shaped.body)
  }
  const message = value instanceof Error ? value.message : asText(value)
  return new ApiError(message, 0, 'LOCAL')
}
