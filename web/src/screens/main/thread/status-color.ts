/** The colour class of a text's delivery status in its meta line. */
export function statusColor(status: string): string {
  if (status === 'failed') return 'text-destructive'
  if (status === 'sent' || status === 'delivered') return 'text-muted-foreground'
  return 'text-warning'
}
