// The cache's queries, over the keys of query-keys.ts.

import { useInfiniteQuery, useQuery } from '@tanstack/react-query'
import { useSession, type SessionValue } from '../session/session'
import { ApiError } from '../shell/api-error'
import { bringMarksBackTo, startReadMarksAt } from '../state/read-state'
import { newestMessageTime } from './conversations'
import { parseMessagePage, parsePhones } from './parse-records'
import { queryKeys } from './query-keys'
import type { Account, MessagePage, Phone } from './types'


export const recentPageSize = 100
export const threadPageSize = 50

/**
 * "/messages?" and the fields in the order given, form-encoded ("+" becomes %2B). Fields that
 * are absent or empty are left out.
 */
export function messagesPath(fields: Record<string, string | number | null | undefined>): string {
  const query = new URLSearchParams()
  for (const [name, value] of Object.entries(fields)) {
    if (value === undefined || value === null || value === '') continue
    query.append(name, String(value))
  }
  return '/messages?' + query.toString()
}

/** The phones that can send: dashboard access on and not limited to sealed texts. */
export function usablePhones(list: readonly Phone[] | null | undefined): Phone[] {
  if (!Array.isArray(list)) return []
  return list.filter((phone) => phone?.dashboardAccess === true && phone.sealedOnly !== true)
}

function nextPage(last: MessagePage): number | undefined {
  return last.hasMore ? last.page + 1 : undefined
}

/** Asks for one page of texts and reads it; an answer without a list of texts fails the query. */
async function loadMessagePage(
  request: SessionValue['request'],
  phoneNumber: string | null,
  page: number,
  limit: number,
): Promise<MessagePage> {
  const answer = await request<unknown>('GET', messagesPath({ phoneNumber, page, limit }))
  const parsed = parseMessagePage(answer, page)
  if (!parsed) throw new ApiError('The answer holds no list of texts.', 0, 'LOCAL', answer)
  return parsed
}

export function useMe() {
  const { request } = useSession()
  return useQuery({
    queryKey: queryKeys.me(),
    queryFn: () => request<Account>('GET', '/auth/me'),
    staleTime: 300000,
  })
}

export function usePhones() {
  const { request } = useSession()
  return useQuery({
    queryKey: queryKeys.phones(),
    queryFn: async () => {
      const answer = await request<unknown>('GET', '/devices')
      const phones = parsePhones(answer)
      if (!phones) throw new ApiError('The answer holds no phone list.', 0, 'LOCAL', answer)
      return phones
    },
    refetchInterval: 300000,
  })
}

export function useRecentMessages() {
  const { request } = useSession()
  return useInfiniteQuery({
    queryKey: queryKeys.recentMessages(),
    queryFn: async ({ pageParam, client, queryKey }) => {
      const first = pageParam === 1 && client.getQueryData(queryKey) === undefined
      const page = await loadMessagePage(request, null, pageParam, recentPageSize)
      if (first) {
        // The first texts of this sign-in settle the read marks: a fresh start counts every text
        // the service holds now as read, and marks later than every text held are brought back.
        // Both are read from the incoming texts' times, with which the marks are compared.
        const newestIncomingAt = newestMessageTime(page.data, true)
        startReadMarksAt(newestIncomingAt)
        bringMarksBackTo(newestIncomingAt ?? newestMessageTime(page.data))
      }
      return page
    },
    initialPageParam: 1,
    getNextPageParam: nextPage,
  })
}

export function useThreadMessages(number: string | null) {
  const { request } = useSession()
  return useInfiniteQuery({
    queryKey: queryKeys.threadMessages(number),
    queryFn: ({ pageParam }) => loadMessagePage(request, number, pageParam, threadPageSize),
    initialPageParam: 1,
    getNextPageParam: nextPage,
    // An empty number would leave the number out of the request and ask for every text.
    enabled: number !== null && number !== '',
  })
}
