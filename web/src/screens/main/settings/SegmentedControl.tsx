import { cn } from '../../../kit/cn'

export interface SegmentedControlProps<T extends string> {
  /** Accessible name of the group. */
  label: string
  value: T
  /** Value and label of each option, in the order shown. */
  options: ReadonlyArray<readonly [T, string]>
  /** Called with the pressed option's value, also when it is already the chosen one. */
  onChange: (value: T) => void
  /** Id of the group, for a label elsewhere on the page that names it. */
  id?: string
}

/**
 * A row of buttons of which one is chosen. Each option is a plain button: Tab moves between
 * them and Enter or Space presses one; there is no arrow-key movement.
 */
export function SegmentedControl<T extends string>({
  label,
  value,
  options,
  onChange,
  id,
}: SegmentedControlProps<T>) {
  return (
    <div
      id={id}
      role="radiogroup"
      aria-label={label}
      className="inline-flex shrink-0 items-center gap-0.5 rounded-lg bg-muted p-0.5"
    >
      {options.map(([option, optionLabel]) => {
        const chosen = option === value
        return (
          <button
            key={option}
            type="button"
            role="radio"
            aria-checked={chosen}
            onClick={() => {
              onChange(option)
            }}
            className={cn(
              'h-7 rounded-md px-3 text-[0.8125rem] font-medium whitespace-nowrap outline-none transition-colors focus-visible:ring-3 focus-visible:ring-ring/50',
              chosen
                ? 'bg-card text-foreground shadow-xs'
                : 'text-muted-foreground hover:text-foreground',
            )}
          >
            {optionLabel}
          </button>
        )
      })}
    </div>
  )
}
