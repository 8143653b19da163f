import type { ReactNode } from 'react'
import { cn } from '../../../kit/cn'
import { Label } from '../../../kit/label'

export interface SettingsRowProps {
  /** Id of the control that the row's title names. */
  id: string
  title: string
  /** An explanation under the title. */
  text?: string
  /** The control, on the right. */
  children?: ReactNode
}

/** One line of Settings: the title (and its explanation) on the left, the control on the right. */
export function SettingsRow({ id, title, text, children }: SettingsRowProps) {
  return (
    <div
      className={cn('flex justify-between gap-6 py-2', text ? 'items-start' : 'items-center')}
    >
      <div className="flex min-w-0 flex-col gap-1">
        <Label htmlFor={id} className="leading-snug font-medium">
          {title}
        </Label>
        {text && <p className="text-xs text-muted-foreground">{text}</p>}
      </div>
      {children}
    </div>
  )
}
