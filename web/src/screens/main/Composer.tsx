import type { Message } from '../../data/types'

export interface ComposerProps {
  /** The conversation's number, as the conversation list keys it. */
  number: string
  /** The conversation's loaded texts, oldest first (the newest is the last). */
  history: Message[]
}

/** The box for writing a text into the open conversation. Filled in shortly. */
export function Composer(_props: ComposerProps) {
  return null
}
