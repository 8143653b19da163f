import { toast } from '../../../kit/toast'

/**
 * Writes a text to the clipboard and shows `copied` once the clipboard has taken it. A refusal
 * (no clipboard, no permission, the page not focused) shows nothing.
 */
export function copyWithToast(text: string, copied: string): void {
  let writing: Promise<void>
  try {
    writing = navigator.clipboard.writeText(text)
  } catch {
    return
  }
  writing.then(
    () => {
      toast.success(copied)
    },
    () => {
      // Refused: nothing was copied, so nothing is said.
    },
  )
}
