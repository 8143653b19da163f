// Text keys are checked when the page compiles: `t` accepts only keys of the English table
// (every other language has the same keys), and a plural key by its base name with `count`.

import 'i18next'
import type { englishTexts } from './en'

declare module 'i18next' {
  interface CustomTypeOptions {
    defaultNS: 'translation'
    resources: { translation: typeof englishTexts }
  }
}
