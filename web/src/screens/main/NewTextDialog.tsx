import { useTranslation } from 'react-i18next'
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from '../../kit/dialog'

export interface NewTextDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** Called with the number a text was sent to, so that its conversation opens. */
  onSent: (number: string) => void
}

/**
 * The dialog for a text to a new number. For now it holds its heading only; the form (sender,
 * number, message) comes with the conversation screens.
 */
export function NewTextDialog({ open, onOpenChange }: NewTextDialogProps) {
  const { t } = useTranslation()
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-md">
        <DialogHeader>
          <DialogTitle>{t('compose.newTitle')}</DialogTitle>
          <DialogDescription>{t('compose.newSubtitle')}</DialogDescription>
        </DialogHeader>
      </DialogContent>
    </Dialog>
  )
}
