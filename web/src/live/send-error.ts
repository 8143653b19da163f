/** Why a send did not go out: "not-connected", "unlinked", "failed" or a text from the server. */
export class SendError extends Error {
  /** The phone has turned off its access for the dashboard. */
  readonly unlinked: boolean

  constructor(message: string, unlinked = false) {
    super(message)
    this.name = 'SendError'
    this.unlinked = unlinked
  }
}

/** The code by which the service says that a phone has turned off access for the dashboard. */
export const dashboardUnlinkedCode = 'DASHBOARD_UNLINKED'

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null
}

/** The value carries "DASHBOARD_UNLINKED" as its `code` or as the `code` of its `message` object. */
export function isUnlinked(value: unknown): boolean {
  if (!isObject(value)) return false
  if (value.code === dashboardUnlinkedCode) return true
  return isObject(value.message) && value.message.code === dashboardUnlinkedCode
}
