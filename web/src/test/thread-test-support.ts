// For the tests of the thread view and its bubbles: a scripted backend that serves a
// conversation's texts page by page as the service does, records the calls and deletes texts;
// a stand-in clipboard; a wait for the toasts raised so far; and a small model of layout for the
// scroll pane, which jsdom lacks.

import { act, screen } from '@testing-library/react'
import { expect } from 'vitest'
import type { Message } from '../data/types'
import { toast } from '../kit/toast'
import { ApiError } from '../shell/api-error'
import type { HttpMethod } from '../shell/backend-types'
import { scriptedBackend, type ScriptedBackend } from './test-harness'

export interface ThreadBackend extends ScriptedBackend {
  /** The texts on the service, in the order they were written (oldest first). */
  stored: Message[]
  /** Every request other than the account's, as "METHOD path". */
  requests: string[]
  /** Answers GET /messages; by default a page of `stored` for the number asked. */
  page: (phoneNumber: string, page: number, limit: number) => Promise<unknown>
  /** Answers DELETE /messages/{id}; by default removes the text. */
  remove: (id: string) => Promise<unknown>
}

export function threadBackend(stored: Message[] = []): ThreadBackend {
  const base = scriptedBackend()
  const backend: ThreadBackend = {
    ...base,
    stored,
    requests: [],
    page: async (phoneNumber, page, limit) => {
      const newestFirst = backend.stored.filter((entry) => entry.phoneNumber === phoneNumber).reverse()
      const start = (page - 1) * limit
      return { data: newestFirst.slice(start, start + limit), page, hasMore: newestFirst.length > start + limit }
    },
    remove: async (id) => {
      backend.stored = backend.stored.filter((entry) => entry.id !== id)
      return { success: true }
    },
  }
  const accountRequest = base.adapter.request
  backend.adapter = {
    ...base.adapter,
    request: async <T>(method: HttpMethod, path: string, body?: unknown): Promise<T> => {
      if (path === '/auth/me') return accountRequest<T>(method, path, body)
      backend.requests.push(`${method} ${path}`)
      const url = new URL(path, 'http://service.test')
      if (method === 'GET' && url.pathname === '/messages') {
        const page = Number(url.searchParams.get('page'))
        const limit = Number(url.searchParams.get('limit'))
        return (await backend.page(url.searchParams.get('phoneNumber') ?? '', page, limit)) as T
      }
      if (method === 'DELETE' && url.pathname.startsWith('/messages/')) {
        return (await backend.remove(decodeURIComponent(path.slice('/messages/'.length)))) as T
      }
      if (method === 'GET' && url.pathname === '/devices') return { devices: [] } as T
      throw new ApiError('Not found', 404, 'NOT_FOUND')
    },
  }
  return backend
}

/** Puts a clipboard in place whose `writeText` answers as `answer` says. */
export function stubClipboard(answer: (copied: string) => Promise<void>) {
  const written: string[] = []
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: {
      writeText: (copied: string) => {
        written.push(copied)
        return answer(copied)
      },
    },
  })
  return written
}

let markers = 0

/**
 * Resolves once every toast raised so far is on screen. The toast host shows toasts in the order
 * they were raised, so a marker raised now shows after all of them.
 */
export async function toastsShown() {
  markers += 1
  const marker = `marker ${markers}`
  toast(marker)
  await screen.findByText(marker)
}

/**
 * Layout for the thread's scroll pane (the element with `pane-scroll`): its last child is the
 * list of rows, each text `heights.get(id)` px high (else 60 px), each day heading 30 px, and
 * anything above the list 40 px. The pane shows `viewHeight` px; `scrollTop` is clamped as a
 * browser clamps it.
 */
export function modelLayout(heights: Map<string, number>, viewHeight = 500) {
  let shown = viewHeight
  const scrollTops = new WeakMap<Element, number>()
  const saved = new Map<string, PropertyDescriptor | undefined>()

  const isPane = (element: Element) => element.classList.contains('pane-scroll')
  const rowHeight = (row: Element) => {
    const id = (row as HTMLElement).dataset.messageId
    return id === undefined ? 30 : (heights.get(id) ?? 60)
  }
  const listOf = (pane: Element) => pane.lastElementChild
  const listTop = (pane: Element) => {
    let top = 0
    for (const child of pane.children) if (child !== listOf(pane)) top += 40
    return top
  }
  const contentHeight = (pane: Element) => {
    const list = listOf(pane)
    let height = listTop(pane)
    for (const row of list?.children ?? []) height += rowHeight(row)
    return height
  }
  const scrollHeight = (pane: Element) => Math.max(shown, contentHeight(pane))
  const rowPane = (row: Element) => {
    const pane = row.parentElement?.parentElement
    return pane && isPane(pane) && listOf(pane) === row.parentElement ? pane : null
  }

  const replace = (name: string, descriptor: PropertyDescriptor) => {
    saved.set(name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name))
    Object.defineProperty(HTMLElement.prototype, name, { configurable: true, ...descriptor })
  }
  replace('scrollHeight', {
    get(this: HTMLElement) {
      return isPane(this) ? scrollHeight(this) : 0
    },
  })
  replace('clientHeight', {
    get(this: HTMLElement) {
      return isPane(this) ? shown : 0
    },
  })
  replace('scrollTop', {
    get(this: HTMLElement) {
      return scrollTops.get(this) ?? 0
    },
    set(this: HTMLElement, value: number) {
      const limit = isPane(this) ? scrollHeight(this) - shown : 0
      scrollTops.set(this, Math.min(Math.max(0, value), limit))
    },
  })
  replace('offsetTop', {
    get(this: HTMLElement) {
      const pane = rowPane(this)
      if (!pane) return 0
      let top = listTop(pane)
      for (const row of this.parentElement?.children ?? []) {
        if (row === this) break
        top += rowHeight(row)
      }
      return top
    },
  })
  replace('offsetHeight', {
    get(this: HTMLElement) {
      return rowPane(this) ? rowHeight(this) : 0
    },
  })

  return {
    /** Gives the pane another height, as a growing composer or a resized window does. */
    resize(to: number) {
      shown = to
    },
    /** Content below the view. */
    distanceToBottom(pane: HTMLElement) {
      return pane.scrollHeight - pane.scrollTop - pane.clientHeight
    },
    restore() {
      for (const [name, descriptor] of saved) {
        if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor)
        else Reflect.deleteProperty(HTMLElement.prototype, name)
      }
    },
  }
}

/**
 * A copy waits on the clipboard's answer: no "Copied" before it, "Copied" once the clipboard
 * accepted, and none when it refused. `answer` is the clipboard's pending answer.
 */
export async function expectCopiedOnlyWhenAccepted(
  answer: { resolve: () => void; reject: (reason: unknown) => void },
  accepted: boolean,
) {
  await toastsShown()
  expect(screen.queryByText('Copied')).toBeNull()
  if (accepted) {
    answer.resolve()
    expect(await screen.findByText('Copied')).toBeInTheDocument()
  } else {
    await act(async () => {
      answer.reject(new DOMException('Not allowed', 'NotAllowedError'))
    })
    await toastsShown()
    expect(screen.queryByText('Copied')).toBeNull()
  }
}
