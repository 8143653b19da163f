import i18next from 'i18next'
import { readStored, writeStored } from './storage'

export type Language = 'en' | 'ro'

const languageKey = 'corvantis-language'

/** The names shown in the language selectors, each in its own language. */
export const languageNames: Readonly<Record<Language, string>> = {
  en: 'English',
  ro: 'Română',
}

function isLanguage(value: unknown): value is Language {
  return value === 'en' || value === 'ro'
}

/** The stored choice, else Romanian for a Romanian browser, else English. */
export function detectLanguage(): Language {
  const stored = readStored(languageKey)
  if (isLanguage(stored)) return stored
  let browser = ''
  try {
    browser = typeof navigator !== 'undefined' ? String(navigator.language ?? '') : ''
  } catch {
    browser = ''
  }
  return browser.toLowerCase().startsWith('ro') ? 'ro' : 'en'
}

/** The language of a language code as the texts report it; anything but Romanian is English. */
export function languageOf(code: string | undefined): Language {
  return code === 'ro' ? 'ro' : 'en'
}

/** The interface language now; the value sent to the shell as `lang`. */
export function currentLanguage(): Language {
  return languageOf(i18next.language)
}

/** Stores and applies a language; every screen follows at once. */
export function setLanguage(language: Language): void {
  if (!isLanguage(language)) return
  writeStored(languageKey, language)
  document.documentElement.lang = language
  void i18next.changeLanguage(language)
}
