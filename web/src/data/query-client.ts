import { QueryClient } from '@tanstack/react-query'
import { ApiError } from '../shell/api-error'

/**
 * A client error (400–499) is not tried again; anything else is, while fewer than two tries have
 * failed before this one, so a query makes at most three tries.
 */
export function shouldRetry(failureCount: number, error: unknown): boolean {
  if (error instanceof ApiError && error.status >= 400 && error.status <= 499) return false
  return failureCount < 2
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: 30000,
        refetchOnWindowFocus: false,
        retry: shouldRetry,
      },
    },
  })
}

/** The page's one data cache. */
export const queryClient = createQueryClient()
