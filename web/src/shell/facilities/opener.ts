import { invoke } from '../bridge'

/** Opens an address in the user's default browser. */
export function openUrl(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url })
}
