// Which phone a text goes out through, whether it is sealed and through which SIM: the rules
// shared by the composer under a conversation and the New text dialog.

import type { TFunction } from 'i18next'
import { usablePhones, usePhones } from '../../../data/queries'
import type { Message, Phone } from '../../../data/types'
import { encryptionState } from '../../../live/e2e'

export interface PhoneCandidates {
  /** The phones that can send, in the order of the server's list. */
  candidates: Phone[]
  /** A phone list has been loaded at least once and is still held. */
  listLoaded: boolean
}

/**
 * The sending phones of what the phones query holds. A failed background reload keeps the list
 * it had, so the list counts whenever it is there, error or not; only a query that never
 * loaded one has no candidates.
 */
export function phoneCandidates(query: { data?: readonly Phone[] | null }): PhoneCandidates {
  const list = query.data
  const listLoaded = Array.isArray(list)
  return { candidates: listLoaded ? usablePhones(list) : [], listLoaded }
}

export function usePhoneCandidates(): PhoneCandidates {
  return phoneCandidates(usePhones())
}

/** The phone marked as the account's main one, else the first candidate. */
export function dialogDefaultPhone(candidates: readonly Phone[]): Phone | null {
  return candidates.find((phone) => phone.isDefault) ?? candidates[0] ?? null
}

/** A reply goes through the phone of the conversation's newest text while it can still send. */
export function composerDefaultPhone(
  candidates: readonly Phone[],
  history: readonly Message[],
): Phone | null {
  const newestDevice = history.at(-1)?.deviceId
  return candidates.find((phone) => phone.id === newestDevice) ?? dialogDefaultPhone(candidates)
}

/** The phone the user chose while it is still a candidate, else the screen's default. */
export function phoneInUse(
  candidates: readonly Phone[],
  chosenId: string | null,
  fallback: Phone | null,
): Phone | null {
  if (chosenId !== null) {
    const chosen = candidates.find((phone) => phone.id === chosenId)
    if (chosen) return chosen
  }
  return fallback
}

/**
 * The switch keeps its position across phone changes; it takes effect only while the phone can
 * take sealed texts.
 */
export function effectiveEncryption(switchOn: boolean, phone: Phone | null): boolean {
  return switchOn && encryptionState(phone) === 'ready'
}

/**
 * The SIM the newest incoming text arrived on, when it came through the phone that sends the
 * reply; a SIM number means nothing on another phone.
 */
export function replySim(history: readonly Message[], phone: Phone | null): number | undefined {
  if (!phone) return undefined
  const newestIncoming = history.findLast((message) => message.type === 'incoming')
  if (newestIncoming?.deviceId !== phone.id) return undefined
  const sim = newestIncoming.subscriptionId
  return typeof sim === 'number' && Number.isFinite(sim) ? sim : undefined
}

/** How a phone reads in a list of phones to send from: its name and whether it is connected. */
export function phoneItemLabel(phone: Phone, t: TFunction): string {
  return phone.name + ' · ' + (phone.isOnline ? t('phones.online') : t('phones.offline'))
}
