import { useState, useSyncExternalStore, type RefObject } from 'react'

/** The rows drawn: indexes from `start` (included) to `end` (excluded). */
export interface RowRange {
  start: number
  end: number
}

/** Rows drawn beyond each edge of the visible part, so a quick scroll or Tab finds them ready. */
export const overscanRows = 10

/**
 * Rows drawn while the scroll area has no height yet (before its first measure, or in a document
 * without layout): a bounded first screen instead of the whole list.
 */
export const unmeasuredRows = 60

/** What the windowing knows of the scroll area, in CSS pixels. */
export interface ScrollView {
  /** The scroll area's scroll position. */
  scrollTop: number
  /** The scroll area's visible height; 0 while unknown. */
  height: number
  /** Where the list begins inside the scrolled content. */
  listTop: number
  /** From one row's top to the next one's. */
  stride: number
}

/** The rows of a list of `count` that a view shows, with the overscan on either side. */
export function rowRange(view: ScrollView, count: number): RowRange {
  if (view.height <= 0 || view.stride <= 0) return { start: 0, end: Math.min(count, unmeasuredRows) }
  const top = view.scrollTop - view.listTop
  const first = Math.floor(top / view.stride)
  const last = Math.ceil((top + view.height) / view.stride)
  const start = Math.min(count, Math.max(0, first - overscanRows))
  const end = Math.min(count, Math.max(start, last + overscanRows))
  return { start, end }
}

/** The scroll position that brings row `index` fully into view, moving as little as needed. */
export function scrollTopShowing(view: ScrollView, index: number, rowHeight: number): number {
  const top = view.listTop + index * view.stride
  const bottom = top + rowHeight
  if (top < view.scrollTop) return top
  if (view.height > 0 && bottom > view.scrollTop + view.height) return bottom - view.height
  return view.scrollTop
}

const sameView = (a: ScrollView, b: ScrollView) =>
  a.scrollTop === b.scrollTop && a.height === b.height && a.listTop === b.listTop && a.stride === b.stride

/**
 * Follows a scroll area and the list inside it: the scroll position (a passive scroll listener),
 * the area's height (a resize observer), and the list's offset and row stride, measured from its
 * first drawn row. Its view is a new value only when one of them changed.
 */
class ScrollWatch {
  view: ScrollView = { scrollTop: 0, height: 0, listTop: 0, stride: 0 }
  private readonly listeners = new Set<() => void>()

  constructor(
    private readonly scrollArea: RefObject<HTMLElement | null>,
    private readonly list: RefObject<HTMLElement | null>,
    private readonly gapPx: number,
  ) {}

  /** Reads the layout again, and tells the subscribers when the view changed. */
  readonly measure = (): ScrollView => {
    const area = this.scrollArea.current
    const listElement = this.list.current
    const row = listElement?.firstElementChild as HTMLElement | null | undefined
    const next: ScrollView = {
      scrollTop: area?.scrollTop ?? 0,
      height: area?.clientHeight ?? 0,
      // The scroll area is the list's offset parent, so this is the offset in the scrolled content.
      listTop: listElement?.offsetTop ?? 0,
      stride: row && row.offsetHeight > 0 ? row.offsetHeight + this.gapPx : 0,
    }
    if (!sameView(this.view, next)) {
      this.view = next
      for (const listener of this.listeners) listener()
    }
    return this.view
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener)
    const area = this.scrollArea.current
    area?.addEventListener('scroll', this.measure, { passive: true })
    const resizes = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(this.measure)
    if (area) resizes?.observe(area)
    return () => {
      this.listeners.delete(listener)
      area?.removeEventListener('scroll', this.measure)
      resizes?.disconnect()
    }
  }

  readonly snapshot = () => this.view
}

/**
 * The view of a scroll area and its list, kept current while the component is mounted. `measure`
 * reads the layout again at once (after the caller moved the scroll position itself, or after a
 * render changed what stands above the list); the component re-renders when the view changed.
 */
export function useScrollView(
  scrollArea: RefObject<HTMLElement | null>,
  list: RefObject<HTMLElement | null>,
  gapPx: number,
): { view: ScrollView; measure: () => ScrollView } {
  const [watch] = useState(() => new ScrollWatch(scrollArea, list, gapPx))
  const view = useSyncExternalStore(watch.subscribe, watch.snapshot)
  return { view, measure: watch.measure }
}
