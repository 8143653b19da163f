import { toApiError } from './api-error'
import { invoke } from './bridge'
import { currentLanguage } from './language'

/** The five commands that carry `lang` and fail with an `ApiError`. */
export type SessionCommand =
  | 'session_restore'
  | 'session_login'
  | 'session_logout'
  | 'session_token'
  | 'api_request'

/**
 * Invokes a session or request command with `lang` first, then the given arguments.
 * Every failure is thrown as an `ApiError`.
 */
export async function callCommand<T = unknown>(
  name: SessionCommand,
  args?: Record<string, unknown>,
): Promise<T> {
  try {
    return await invoke<T>(name, { lang: currentLanguage(), ...args })
  } catch (error) {
    throw toApiError(error)
  }
}
