// The measurements of the grouping benchmark, bundled by ./run for Node and for the web view.
// `page-src` is the page's source folder (web/src, or another given to ./run).

import { groupConversations } from 'page-src/data/conversations'
import { formatListTime } from 'page-src/data/time-format'
import type { Message } from 'page-src/data/types'

export interface Figures {
  engine: string
  /** Grouping 10,000 texts in 1,000 conversations, ms per run (median and best of 10 batches). */
  groupingMedian: number
  groupingBest: number
  /** Formatting the times of 100 list rows, ms: the first pass and the median of later passes. */
  formatFirst: number
  formatMedian: number
}

const conversations = 1000
const texts = 10000

/** 10,000 texts as the recent list holds them: newest first, times in the page's own form. */
function recentTexts(now: number): Message[] {
  const list: Message[] = []
  for (let i = 0; i < texts; i++) {
    // Spread over 60 days; the numbers repeat in a scattered order, as real conversations do.
    const created = now - i * 518000
    const number = `+4071${String((i * 7919) % conversations).padStart(6, '0')}`
    const incoming = i % 3 !== 0
    list.push({
      id: `m${i}`,
      phoneNumber: i % 97 === 0 ? `[hidden-${i % 5}]` : number,
      type: incoming ? 'incoming' : 'outgoing',
      message: 'A text of ordinary length, as people write them.',
      status: incoming ? 'received' : 'delivered',
      createdAt: new Date(created).toISOString(),
      ...(incoming ? { receivedAt: new Date(created - 4000).toISOString() } : {}),
      isE2EEncrypted: i % 11 === 0,
      deviceId: 'p1',
      deviceName: 'Pixel 8',
    })
  }
  return list
}

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)] ?? Number.NaN
}

/**
 * Milliseconds per call of `work`: `batches` batches of `perBatch` calls, each batch timed as a
 * whole (the web view's clock counts whole milliseconds), as the median and best batch mean.
 */
function timePerCall(work: (index: number) => void, batches: number, perBatch: number) {
  const means: number[] = []
  for (let b = 0; b < batches; b++) {
    const start = performance.now()
    for (let i = 0; i < perBatch; i++) work(b * perBatch + i)
    means.push((performance.now() - start) / perBatch)
  }
  return { median: median(means), best: Math.min(...means) }
}

export function measure(engine: string): Figures {
  const now = Date.now()
  const list = recentTexts(now)
  let sink = 0
  // The first runs warm the engine up; they are not counted.
  for (let i = 0; i < 10; i++) sink += groupConversations(list).length
  const grouping = timePerCall(() => {
    sink += groupConversations(list).length
  }, 10, 10)

  // The times of the first 100 rows of the list: today, this week and older, in both languages.
  const rowTimes = groupConversations(list)
    .slice(0, 100)
    .map((conversation) => conversation.last.createdAt)
  const formatPass = (language: 'en' | 'ro') => {
    for (const time of rowTimes) sink += formatListTime(time, language).length
  }
  const start = performance.now()
  formatPass('ro')
  const formatFirst = performance.now() - start
  const formatting = timePerCall((i) => formatPass(i % 2 === 0 ? 'en' : 'ro'), 10, 10)
  if (sink < 0) throw new Error('unreachable')
  return {
    engine,
    groupingMedian: grouping.median,
    groupingBest: grouping.best,
    formatFirst,
    formatMedian: formatting.median,
  }
}
