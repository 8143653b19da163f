import '@testing-library/jest-dom/vitest'
import { afterEach, vi } from 'vitest'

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
  const { cleanup, configure, waitFor } = await import('@testing-library/react')
  // waitFor and the find queries poll for their condition; on a busy machine a render can take
  // longer than the library's one second, so they look for up to ten.
  configure({ asyncUtilTimeout: 10_000 })
  // The toast library adds its stylesheet to the document as it loads. The tests run without the
  // page's own styles; this one alone made every style lookup (each role query, each pointer
  // check) match its hundred rules against each element and its ancestors.
  const { toast: libraryToast } = await import('sonner')
  for (const style of document.head.querySelectorAll('style')) {
    if (style.textContent?.includes('[data-sonner-toaster]')) style.remove()
  }
  // The test document reads its own default stylesheet at the first style lookup, which takes a
  // while; it is done here, as the document is made, rather than inside the first test of a file.
  void getComputedStyle(document.documentElement).direction
  await import('../texts/i18n')
  const leaving = () => document.querySelector('[data-sonner-toast][data-removed="true"]') !== null
  afterEach(async () => {
    // A closed toast leaves a moment later, on a timer of the toast library; let it leave, so that
    // no such timer fires after the test (or after the test document is gone). The wait lets the
    // page draw its pending changes before it ends, so a toast that began to leave meanwhile shows
    // at the second look.
    while (!vi.isFakeTimers()) {
      await waitFor(
        () => {
          if (leaving()) throw new Error('a toast is leaving')
        },
        { timeout: 5000 },
      )
      if (!leaving()) break
    }
    // The page is taken down right after that look, so that no toast on it starts to leave now.
    cleanup()
    // With no host left to tell, this forgets every toast at once and starts no timer, so that no
    // toast of this test shows again when the next test mounts a host.
    libraryToast.dismiss()
  })
}
