import i18next from 'i18next'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { currentLanguage, detectLanguage, setLanguage } from './language'

function setBrowserLanguage(language: string) {
  vi.spyOn(window.navigator, 'language', 'get').mockReturnValue(language)
}

describe('detectLanguage', () => {
  afterEach(() => localStorage.clear())

  it.each([
    ['en', 'ro-RO', 'en'],
    ['ro', 'en-US', 'ro'],
    [null, 'ro-RO', 'ro'],
    [null, 'RO', 'ro'],
    [null, 'de-DE', 'en'],
    [null, 'roa', 'ro'],
    ['de', 'ro-RO', 'ro'],
    ['de', 'de-DE', 'en'],
    ['RO', 'en-GB', 'en'],
    ['', 'ro-MD', 'ro'],
    ['x'.repeat(100000), 'de-DE', 'en'],
  ])('stored %j with browser %s gives %s', (stored, browser, expected) => {
    if (stored !== null) localStorage.setItem('corvantis-language', stored)
    setBrowserLanguage(browser)
    expect(detectLanguage()).toBe(expected)
  })

  it('treats a storage that throws as nothing stored', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    setBrowserLanguage('ro-RO')
    expect(detectLanguage()).toBe('ro')
    setBrowserLanguage('de-DE')
    expect(detectLanguage()).toBe('en')
  })
})

describe('setLanguage', () => {
  afterEach(async () => {
    await i18next.changeLanguage('en')
    localStorage.clear()
  })

  it('stores the language, marks the document and switches the texts', () => {
    setLanguage('ro')
    expect(localStorage.getItem('corvantis-language')).toBe('ro')
    expect(document.documentElement.lang).toBe('ro')
    expect(currentLanguage()).toBe('ro')
    expect(i18next.t('tray.quit')).toBe('Închide')
  })

  it('still switches for this run when storage refuses the write', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError')
    })
    setLanguage('ro')
    expect(currentLanguage()).toBe('ro')
    expect(document.documentElement.lang).toBe('ro')
  })

  it('reports en for any language the text library holds other than ro', async () => {
    await i18next.changeLanguage('de')
    expect(currentLanguage()).toBe('en')
  })
})
