import { memo } from 'react'

/** The heading of a new day in a conversation; decoration only, not read out or selected. */
export const DaySeparator = memo(function DaySeparator({ label }: { label: string }) {
  return (
    <div aria-hidden className="flex justify-center py-2 select-none">
      <span className="rounded-full bg-muted px-3 py-0.5 text-xs text-muted-foreground">{label}</span>
    </div>
  )
})
