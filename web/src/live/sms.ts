// Text rules of the composers: how many SMS a text costs, and numbers in canonical form.

export interface SmsCount {
  /** SMS character units. */
  units: number
  /** Every character is in the GSM 7-bit default alphabet (basic table or extension). */
  isBasic: boolean
  /** Number of SMS messages. */
  parts: number
}

// The GSM 7-bit default alphabet (3GPP TS 23.038): the basic table without the escape code.
const gsmBasic = new Set(
  '@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞÆæßÉ !"#¤%&\'()*+,-./0123456789:;<=>?' +
    '¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà',
)
// Its extension table without form feed; each of these takes an escape plus the character.
const gsmExtension = new Set('^{}\\[~]|€')

/** How many units and SMS messages a text takes. */
export function countSms(text: string): SmsCount {
  const characters = [...text]
  let basicUnits = 0
  let isBasic = true
  for (const character of characters) {
    if (gsmExtension.has(character)) basicUnits += 2
    else if (gsmBasic.has(character)) basicUnits += 1
    else {
      isBasic = false
      break
    }
  }
  const units = isBasic ? basicUnits : characters.length
  let parts: number
  if (units === 0) parts = 0
  else if (units <= (isBasic ? 160 : 70)) parts = 1
  else parts = Math.ceil(units / (isBasic ? 153 : 67))
  return { units, isBasic, parts }
}

/**
 * Whether the text is a phone number as people write it: digits, with spaces, brackets, dashes
 * and dots among them and a "+" only in front. A letter or any other character makes it no number,
 * rather than being dropped with the separators.
 */
export function isWrittenNumber(text: string): boolean {
  return /^\+?[\s().-]*[0-9][\s0-9().-]*$/.test(text.trim())
}

/** The number's digits, with "+" in front when the trimmed text began with one. */
export function normalizeNumber(text: string): string {
  const trimmed = text.trim()
  const digits = trimmed.replace(/[^0-9]/g, '')
  return trimmed.startsWith('+') ? '+' + digits : digits
}
