// What the header, the account menu and Settings show of the signed-in account. The account
// answer comes from the service, so every field is checked before use: a missing or non-text
// name counts as empty.

import type { Account } from '../../../data/types'
import { planName } from './plan-name'

function text(value: unknown): string {
  return typeof value === 'string' ? value.trim() : ''
}

export interface AccountFacts {
  /** The initials of the trigger: "?" while the account is unknown or has no names. */
  initials: string
  /** The names that are present joined by a space, else the e-mail, else ''. */
  name: string
  email: string
  /** The plan's display name, '' when the account has none. */
  plan: string
}

/** Reads the account answer (or its absence while it loads or after it failed). */
export function accountFacts(account: Partial<Account> | null | undefined): AccountFacts {
  const source: Partial<Record<keyof Account, unknown>> =
    typeof account === 'object' && account !== null ? account : {}
  const first = text(source.firstName)
  const last = text(source.lastName)
  const email = text(source.email)
  // Array.from splits by code point, so a name that starts with an emoji or a rare letter
  // outside the basic plane keeps the whole character.
  const initials = ((Array.from(first)[0] ?? '') + (Array.from(last)[0] ?? '')).toUpperCase()
  return {
    initials: initials === '' ? '?' : initials,
    name: [first, last].filter((part) => part !== '').join(' ') || email,
    email,
    plan: planName(source.plan),
  }
}
