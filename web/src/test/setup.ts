import '@testing-library/jest-dom/vitest'
import { afterEach } from 'vitest'

// The live connection's tests run in the node environment, next to a real Socket.IO server,
// where there is no document to render into or to set the language on.
if (typeof document !== 'undefined') {
  const { cleanup } = await import('@testing-library/react')
  await import('../texts/i18n')
  afterEach(() => {
    cleanup()
  })
}
