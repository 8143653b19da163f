import {
  CircleCheckIcon,
  InfoIcon,
  LoaderCircleIcon,
  OctagonXIcon,
  TriangleAlertIcon,
} from 'lucide-react'
import type { CSSProperties } from 'react'
import { Toaster as Sonner, type ToasterProps } from 'sonner'

// The toast library is reached only through this module, so that it and its host load as one
// chunk, on demand. Callers raise toasts through `toast` in ./toast.
export { toast as libraryToast } from 'sonner'

/** The toast host, styled like the page's popovers. Every property the caller gives wins. */
export function Toaster(props: ToasterProps) {
  return (
    <Sonner
      className="toaster group"
      icons={{
        success: <CircleCheckIcon className="size-4" />,
        info: <InfoIcon className="size-4" />,
        warning: <TriangleAlertIcon className="size-4" />,
        error: <OctagonXIcon className="size-4" />,
        loading: <LoaderCircleIcon className="size-4 animate-spin" />,
      }}
      style={
        {
          '--normal-bg': 'var(--popover)',
          '--normal-text': 'var(--popover-foreground)',
          '--normal-border': 'var(--border)',
          '--border-radius': 'var(--radius)',
          // The library sets a system font of its own; toasts use the page's.
          fontFamily: 'inherit',
        } as CSSProperties
      }
      {...props}
    />
  )
}
