// Sets up the text library once, when the page's script loads.

import i18next from 'i18next'
import { initReactI18next } from 'react-i18next'
import { detectLanguage } from '../shell/language'
import { englishTexts } from './en'
import { romanianTexts } from './ro'

const language = detectLanguage()

void i18next.use(initReactI18next).init({
  resources: {
    en: { translation: englishTexts },
    ro: { translation: romanianTexts },
  },
  lng: language,
  fallbackLng: 'en',
  interpolation: { escapeValue: false },
  // The tables are in the bundle: be ready before the first render.
  initAsync: false,
})

document.documentElement.lang = language

export default i18next
