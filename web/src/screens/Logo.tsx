import { cn } from '../kit/cn'

/** The application icon and the product name side by side; the caller sets the text size. */
export function Logo({ className }: { className?: string }) {
  return (
    <span
      className={cn('inline-flex items-center gap-2 font-semibold tracking-tight select-none', className)}
    >
      <img src="/logo.svg" width={28} height={28} alt="" draggable={false} />
      Corvantis
    </span>
  )
}
