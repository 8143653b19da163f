import { act, cleanup, render, screen } from '@testing-library/react'
import i18next from 'i18next'
import { afterEach, describe, expect, it } from 'vitest'
import { useTranslation } from 'react-i18next'
import { siteHost } from '../shell/build-settings'
import { englishTexts } from './en'
import { romanianTexts } from './ro'

function keysOf(tree: object, prefix = ''): string[] {
  return Object.entries(tree).flatMap(([name, value]) =>
    typeof value === 'string' ? [prefix + name] : keysOf(value as object, `${prefix}${name}.`),
  )
}

function textOf(tree: object, key: string): string {
  return key.split('.').reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], tree) as string
}

const placeholders = (text: string) => [...text.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1] ?? '').sort()

const englishKeys = keysOf(englishTexts)
const romanianKeys = keysOf(romanianTexts)

describe('text tables', () => {
  it('hold 129 English and 130 Romanian keys', () => {
    expect(englishKeys).toHaveLength(129)
    expect(romanianKeys).toHaveLength(130)
  })

  it('give Romanian every English key plus the few form of the counter', () => {
    expect(romanianKeys.filter((key) => !englishKeys.includes(key))).toEqual(['compose.counter_few'])
    expect(englishKeys.filter((key) => !romanianKeys.includes(key))).toEqual([])
  })

  it('have the group sizes of the screens that show them', () => {
    const counts: Record<string, number> = {}
    for (const key of englishKeys) {
      const [group = ''] = key.split('.')
      counts[group] = (counts[group] ?? 0) + 1
    }
    expect(counts).toEqual({
      start: 4, auth: 11, live: 4, threads: 9, thread: 10, messages: 8, compose: 25,
      phones: 13, settings: 23, update: 9, tray: 2, notify: 1, errors: 5, common: 5,
    })
  })

  it('use the same placeholders in both languages, from the known set', () => {
    const known = ['number', 'phone', 'chars', 'count', 'online', 'total', 'when', 'plan', 'version', 'url']
    const mismatched = englishKeys.filter(
      (key) => placeholders(textOf(romanianTexts, key)).join() !== placeholders(textOf(englishTexts, key)).join(),
    )
    expect(mismatched).toEqual([])
    const unknown = englishKeys.flatMap((key) => placeholders(textOf(englishTexts, key))).filter((name) => !known.includes(name))
    expect(unknown).toEqual([])
    expect(romanianKeys.filter((key) => textOf(romanianTexts, key).trim() === '')).toEqual([])
  })

  it('name the public web site in the update failure', () => {
    expect(englishTexts.update.failed).toBe(
      `The update couldn't be installed. Try again later, or download Corvantis again from ${siteHost}.`,
    )
    expect(romanianTexts.update.failed.endsWith(` ${siteHost}.`)).toBe(true)
  })
})

describe('lookups', () => {
  afterEach(async () => {
    cleanup()
    await i18next.changeLanguage('en')
  })

  it.each([
    ['en', 1, '5 characters, one SMS'],
    ['en', 0, '5 characters, 0 SMS'],
    ['en', 2, '5 characters, 2 SMS'],
    ['en', 20, '5 characters, 20 SMS'],
    ['ro', 1, 'Caractere: 5 · un SMS'],
    ['ro', 0, 'Caractere: 5 · SMS-uri: 0'],
    ['ro', 2, 'Caractere: 5 · SMS-uri: 2'],
    ['ro', 19, 'Caractere: 5 · SMS-uri: 19'],
    ['ro', 20, 'Caractere: 5 · SMS-uri: 20'],
    ['ro', 101, 'Caractere: 5 · SMS-uri: 101'],
  ])('in %s, %i SMS parts read %j', async (language, count, expected) => {
    await i18next.changeLanguage(language)
    expect(i18next.t('compose.counter', { count, chars: 5 })).toBe(expected)
  })

  it.each([
    ['ro', 1, 'one'],
    ['ro', 2, 'few'],
    ['ro', 19, 'few'],
    ['ro', 0, 'few'],
    ['ro', 20, 'other'],
    ['ro', 101, 'few'],
    ['ro', 120, 'other'],
    ['en', 1, 'one'],
    ['en', 2, 'other'],
  ])('in %s, %i takes the %s form', async (language, count, form) => {
    // Tell the forms apart even where the Romanian texts read alike.
    await i18next.changeLanguage(language)
    const forms = { counter_one: 'one', counter_few: 'few', counter_other: 'other' }
    i18next.addResourceBundle(language, 'probe', forms)
    // The probe namespace exists only at run time, outside the checked text keys.
    const lookUp = i18next.t.bind(i18next) as unknown as (key: string, options: object) => string
    expect(lookUp('counter', { ns: 'probe', count })).toBe(form)
    i18next.removeResourceBundle(language, 'probe')
  })

  it('shows an unknown status as the status word itself', async () => {
    expect(i18next.t('messages.status.sent', { defaultValue: 'sent' })).toBe('Sent')
    expect(i18next.t('messages.status.scheduled', { defaultValue: 'scheduled' })).toBe('scheduled')
    await i18next.changeLanguage('ro')
    expect(i18next.t('messages.status.failed', { defaultValue: 'failed' })).toBe('Netrimis')
  })

  it('gives the key itself for a key neither table has', async () => {
    await i18next.changeLanguage('ro')
    // @ts-expect-error -- a key that no table has does not compile
    expect(i18next.t('nowhere.toBeFound')).toBe('nowhere.toBeFound')
  })

  it('shows placeholder values with markup as plain text', async () => {
    function Probe() {
      const { t } = useTranslation()
      return <p>{t('threads.openNumber', { number: '<b>+4</b>&amp;' })}</p>
    }
    const { container } = await act(async () => render(<Probe />))
    expect(screen.getByText('Write to <b>+4</b>&amp;')).toBeInTheDocument()
    expect(container.querySelector('b')).toBeNull()
  })
})
