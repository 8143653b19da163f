// The preview's popup widgets: the theme select, a dialog, a menu and two toasts. The code behind
// them (Radix select, dialog and menu, the toast library) is not needed for the first paint, so
// the preview loads this module lazily.

import { CopyIcon, EllipsisVerticalIcon, TrashIcon } from 'lucide-react'
import { useTranslation } from 'react-i18next'
import { toast } from 'sonner'
import { Button } from '../kit/button'
import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from '../kit/dialog'
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../kit/dropdown-menu'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../kit/select'
import { useTheme, type ThemeChoice } from '../state/theme'

export function ThemeSelect() {
  const { t } = useTranslation()
  const { theme, setTheme } = useTheme()
  return (
    <Select value={theme} onValueChange={(value) => setTheme(value as ThemeChoice)}>
      <SelectTrigger size="sm" aria-label={t('settings.appearance')}>
        <SelectValue />
      </SelectTrigger>
      <SelectContent>
        <SelectItem value="light">{t('settings.light')}</SelectItem>
        <SelectItem value="dark">{t('settings.dark')}</SelectItem>
        <SelectItem value="system">{t('settings.system')}</SelectItem>
      </SelectContent>
    </Select>
  )
}

export function OverlayDemos() {
  const { t } = useTranslation()
  return (
    <>
      <Dialog>
        <DialogTrigger asChild>
          <Button variant="outline">{t('settings.title')}</Button>
        </DialogTrigger>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t('settings.title')}</DialogTitle>
            <DialogDescription>{t('settings.syncHint')}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <DialogClose asChild>
              <Button variant="outline">{t('common.cancel')}</Button>
            </DialogClose>
            <DialogClose asChild>
              <Button>{t('common.close')}</Button>
            </DialogClose>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button variant="outline">
            <EllipsisVerticalIcon />
            {t('thread.actions')}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuLabel>{t('settings.account')}</DropdownMenuLabel>
          <DropdownMenuItem>
            <CopyIcon />
            {t('thread.copy')}
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <DropdownMenuItem variant="destructive">
            <TrashIcon />
            {t('common.delete')}
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>

      <Button variant="secondary" onClick={() => toast.success(t('update.upToDate'))}>
        {t('update.check')}
      </Button>
      <Button variant="ghost" onClick={() => toast.error(t('errors.network'))}>
        {t('common.tryAgain')}
      </Button>
    </>
  )
}
