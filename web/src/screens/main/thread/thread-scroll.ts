import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react'

/** A view closer than this to its bottom follows new texts. */
export const followDistancePx = 160

/** What the pane looked like the last time it was measured: after a change or a scroll. */
interface PaneMemory {
  scrollHeight: number
  scrollTop: number
  clientHeight: number
  /** The text at the top of the view, and how far its top lies below the view's top. */
  anchor: HTMLElement | null
  anchorOffset: number
  /** The newest text at that time. */
  newestId: string | null
  /** Whether the view has been brought to the newest text once. */
  scrolled: boolean
}

/**
 * The first row of `list` that reaches below the top of the view, passing over day headings to
 * the text after them: a heading belongs to the first text of its day, so an earlier page that
 * continues the same day moves it up above the texts it brings, while a text stays where it is.
 */
function anchorRow(list: HTMLElement, scrollTop: number): HTMLElement | null {
  let row = topRow(list, scrollTop)
  while (row && row.dataset.messageId === undefined) row = row.nextElementSibling as HTMLElement | null
  return row
}

/** The first row of `list` that reaches below the top of the view. */
function topRow(list: HTMLElement, scrollTop: number): HTMLElement | null {
  const rows = list.children
  let low = 0
  let high = rows.length - 1
  let found: HTMLElement | null = null
  while (low <= high) {
    const middle = (low + high) >> 1
    const row = rows[middle] as HTMLElement
    if (row.offsetTop + row.offsetHeight > scrollTop) {
      found = row
      high = middle - 1
    } else {
      low = middle + 1
    }
  }
  return found
}

function measure(pane: HTMLElement, list: HTMLElement | null, memory: PaneMemory): void {
  memory.scrollHeight = pane.scrollHeight
  memory.scrollTop = pane.scrollTop
  memory.clientHeight = pane.clientHeight
  const row = list ? anchorRow(list, pane.scrollTop) : null
  memory.anchor = row
  memory.anchorOffset = row ? row.offsetTop - pane.scrollTop : 0
}

/**
 * Keeps a conversation's scroll pane where the reader expects it. The rows are the children of
 * `list`, positioned against the pane (which must be `relative`) and kept by React across
 * renders (keyed), so the text at the top of the view is found again by its element. Texts are
 * the rows with `data-message-id`; the others are day headings.
 *
 * - Once the first page is there, the view goes to the newest text.
 * - When a newer text arrives, the view follows it only if it was near the bottom *before* the
 *   text was drawn: measured afterwards, a tall text or several at once would put even a reader
 *   at the very bottom beyond the limit.
 * - Otherwise (an earlier page loaded above, older texts dropped by a reload, a reader further
 *   up) the row at the top of the view stays where it was on screen.
 * - When the pane itself changes height, a view at the very end stays there; any other keeps
 *   the row at its top in place.
 */
export function useThreadScroll(
  paneRef: RefObject<HTMLElement | null>,
  listRef: RefObject<HTMLElement | null>,
  newestId: string | null,
  content: unknown,
  firstPageLoaded: boolean,
): void {
  const memoryRef = useRef<PaneMemory>({
    scrollHeight: 0,
    scrollTop: 0,
    clientHeight: 0,
    anchor: null,
    anchorOffset: 0,
    newestId: null,
    scrolled: false,
  })

  useEffect(() => {
    const pane = paneRef.current
    if (!pane) return
    const onScroll = () => {
      // A scroll that comes with a change of the pane's height is the browser clamping the
      // view (the composer measures itself and briefly lets the pane grow); it is left to the
      // resize handling below, which still needs the view as it was before.
      if (pane.clientHeight !== memoryRef.current.clientHeight) return
      measure(pane, listRef.current, memoryRef.current)
    }
    pane.addEventListener('scroll', onScroll, { passive: true })
    // The pane changes height when the composer grows or shrinks, or the window is resized: a
    // reader at the very end stays at the end, any other keeps the row at the top of the view.
    const resizes = new ResizeObserver(() => {
      const memory = memoryRef.current
      if (memory.clientHeight === pane.clientHeight) return
      const wasAtEnd = memory.scrollHeight - memory.scrollTop - memory.clientHeight < 1
      if (wasAtEnd) pane.scrollTop = pane.scrollHeight
      else if (memory.anchor && memory.anchor.parentElement === listRef.current) {
        pane.scrollTop = memory.anchor.offsetTop - memory.anchorOffset
      }
      measure(pane, listRef.current, memory)
    })
    resizes.observe(pane)
    return () => {
      pane.removeEventListener('scroll', onScroll)
      resizes.disconnect()
    }
  }, [paneRef, listRef])

  useLayoutEffect(() => {
    const pane = paneRef.current
    if (!pane) return
    const memory = memoryRef.current
    const list = listRef.current
    // The content below the view as it was before this change was drawn.
    const distanceBefore = memory.scrollHeight - pane.scrollTop - pane.clientHeight
    let toBottom = false
    if (!memory.scrolled) {
      toBottom = firstPageLoaded
      memory.scrolled = firstPageLoaded
    } else if (newestId !== memory.newestId) {
      toBottom = distanceBefore < followDistancePx
    }
    if (toBottom) {
      pane.scrollTop = pane.scrollHeight
    } else if (memory.anchor && memory.anchor.parentElement === list) {
      pane.scrollTop = memory.anchor.offsetTop - memory.anchorOffset
    }
    memory.newestId = newestId
    measure(pane, list, memory)
  }, [paneRef, listRef, newestId, content, firstPageLoaded])
}
