// Local storage behind a guard: storage can be missing, full or refused by the web view, and
// none of that may stop the page. A failed read counts as nothing stored; a failed write keeps
// the change in memory for this run only.

export function readStored(key: string): string | null {
  try {
    const value = window.localStorage.getItem(key)
    return typeof value === 'string' ? value : null
  } catch {
    return null
  }
}

/** Returns whether the value was stored. */
export function writeStored(key: string, value: string): boolean {
  try {
    window.localStorage.setItem(key, value)
    return true
  } catch {
    return false
  }
}
