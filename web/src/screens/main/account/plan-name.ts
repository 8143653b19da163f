// The service's plans by code, as the account answer names them. Plan names are product names:
// the same in every language.
const planNames: Readonly<Record<string, string>> = {
  free: 'Free',
  starter: 'Starter',
  pro: 'Pro',
  business: 'Business',
}

/**
 * The display name of a plan code (codes are matched without regard to case); a code the table
 * does not hold is shown as it stands. An absent, blank or non-text code gives '', and the
 * caller then leaves the plan line out.
 */
export function planName(code: unknown): string {
  if (typeof code !== 'string') return ''
  const trimmed = code.trim()
  if (trimmed === '') return ''
  const key = trimmed.toLowerCase()
  return Object.hasOwn(planNames, key) ? (planNames[key] ?? trimmed) : trimmed
}
