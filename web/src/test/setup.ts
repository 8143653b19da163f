import '@testing-library/jest-dom/vitest'
import { afterEach } from 'vitest'

// The live connection's tests run in the node environment, next to a real Socket.IO server,
// where there is no document to render into or to set the language on.
if (typeof document !== 'undefined') {
  // What jsdom lacks for the kit's Select (pointer capture, scrolling an item into view) and for
  // a Switch inside a form (its hidden input follows the switch's size).
  const element = Element.prototype as unknown as Record<string, unknown>
  element.hasPointerCapture ??= () => false
  element.setPointerCapture ??= () => undefined
  element.releasePointerCapture ??= () => undefined
  element.scrollIntoView ??= () => undefined
  globalThis.ResizeObserver ??= class {
    observe() {}
    unobserve() {}
    disconnect() {}
  }
  const { cleanup } = await import('@testing-library/react')
  await import('../texts/i18n')
  afterEach(() => {
    cleanup()
  })
}
