// The cache's keys. Every key is built here; no component builds one by hand. Kept apart from
// the queries so that the live connection, which only invalidates and patches, does not pull
// the queries and their record parsing into the first bundle.

export const queryKeys = {
  me: () => ['me'] as const,
  phones: () => ['phones'] as const,
  /** Every message list: the recent list and each conversation. */
  messages: () => ['messages'] as const,
  recentMessages: () => ['messages', 'recent'] as const,
  threadMessages: (number: string | null) => ['messages', 'thread', number] as const,
}
