// A stand-in root screen that shows the kit, both themes and both languages in the real
// program. The start gate replaces it.

import { ChevronDownIcon, CopyIcon, SettingsIcon, TrashIcon } from 'lucide-react'
import { lazy, Suspense, useId } from 'react'
import { useTranslation } from 'react-i18next'
import { Button, type ButtonProps } from '../kit/button'
import { Input } from '../kit/input'
import { Label } from '../kit/label'
import { Separator } from '../kit/separator'
import { Skeleton } from '../kit/skeleton'
import { Switch } from '../kit/switch'
import { Textarea } from '../kit/textarea'
import { useSession } from '../session/session'
import { currentLanguage, languageNames, setLanguage, type Language } from '../shell/language'
import { updatePrefs, usePrefs } from '../state/prefs'
import { Logo } from './Logo'

// The popup widgets come in a chunk of their own, fetched while the rest of the preview paints.
const ThemeSelect = lazy(() => import('./KitOverlays').then((module) => ({ default: module.ThemeSelect })))
const OverlayDemos = lazy(() => import('./KitOverlays').then((module) => ({ default: module.OverlayDemos })))

// Every variant and size of Button, labelled with its own name.
const buttonVariantNames: NonNullable<ButtonProps['variant']>[] = ['default', 'outline', 'secondary', 'ghost', 'destructive', 'link']
const buttonSizeNames: NonNullable<ButtonProps['size']>[] = ['xs', 'sm', 'default', 'lg', 'icon-xs', 'icon-sm', 'icon', 'icon-lg']

function SessionLine() {
  const { t } = useTranslation()
  const { status, problem, retry } = useSession()
  switch (status) {
    case 'starting':
      return <p className="text-muted-foreground">{t('start.loading')}</p>
    case 'unreachable':
      return (
        <div className="flex flex-col gap-2">
          <p className="font-medium">{t('start.unreachableTitle')}</p>
          <p className="text-sm text-muted-foreground">{t('start.unreachableText')}</p>
          <Button variant="outline" className="self-start" onClick={retry}>
            {t('common.tryAgain')}
          </Button>
        </div>
      )
    case 'broken':
      return (
        <div className="flex flex-col gap-2">
          <p className="font-medium">{t('start.brokenTitle')}</p>
          <p className="max-w-md text-sm text-muted-foreground">{problem}</p>
        </div>
      )
    case 'signed-out':
      return <p className="font-medium">{t('auth.title')}</p>
    case 'signed-in':
      return <p className="font-medium text-success">{t('live.online')}</p>
  }
}

export function KitPreview() {
  const { t } = useTranslation()
  const prefs = usePrefs()
  const emailId = useId()
  const notifyId = useId()
  const trayId = useId()

  return (
    <div className="flex h-full flex-col">
      <header className="flex items-center justify-between gap-4 border-b bg-card px-4 py-3 text-card-foreground">
        <Logo className="text-xl" />
        <div className="flex items-center gap-2">
          {/* A native list, drawn by the page rather than the toolkit so that it follows the theme. */}
          <span className="relative">
            <select
              aria-label={t('settings.language')}
              className="h-8 appearance-none rounded-lg border border-input bg-transparent pr-7 pl-2.5 text-sm dark:bg-input/30"
              value={currentLanguage()}
              onChange={(event) => setLanguage(event.target.value as Language)}
            >
              {(Object.keys(languageNames) as Language[]).map((language) => (
                <option key={language} value={language}>
                  {languageNames[language]}
                </option>
              ))}
            </select>
            <ChevronDownIcon className="pointer-events-none absolute top-2 right-2 size-4 text-muted-foreground" />
          </span>
          <Suspense fallback={null}>
            <ThemeSelect />
          </Suspense>
        </div>
      </header>

      <main className="pane-scroll flex-1">
        <div className="mx-auto flex max-w-2xl flex-col gap-6 px-6 py-8">
          <section className="rounded-xl border bg-card p-5 text-card-foreground shadow-xs">
            <SessionLine />
          </section>

          <section className="flex flex-col gap-4 rounded-xl border bg-card p-5 text-card-foreground shadow-xs">
            <h2 className="font-heading text-base font-semibold">{t('settings.title')}</h2>
            <div className="flex flex-wrap items-center gap-2">
              {buttonVariantNames.map((variant) => (
                <Button key={variant} variant={variant}>
                  {variant === 'destructive' && <TrashIcon />}
                  {variant}
                </Button>
              ))}
            </div>
            <div className="flex flex-wrap items-center gap-2">
              {buttonSizeNames.map((size) =>
                size.startsWith('icon') ? (
                  <Button key={size} size={size} variant="outline" title={size}>
                    <SettingsIcon />
                  </Button>
                ) : (
                  <Button key={size} size={size} variant="secondary">
                    <CopyIcon />
                    {size}
                  </Button>
                ),
              )}
            </div>

            <Separator />

            <div className="flex flex-col gap-2">
              <Label htmlFor={emailId}>{t('auth.email')}</Label>
              <Input id={emailId} type="email" placeholder={t('compose.to')} defaultValue={prefs.lastEmail} />
            </div>
            <Textarea placeholder={t('compose.placeholder')} aria-label={t('compose.message')} />

            <div className="flex items-center justify-between gap-4">
              <Label htmlFor={notifyId}>{t('settings.notify')}</Label>
              <Switch
                id={notifyId}
                checked={prefs.notify}
                onCheckedChange={(notify) => updatePrefs({ notify })}
              />
            </div>
            <div className="flex items-center justify-between gap-4">
              <Label htmlFor={trayId}>{t('settings.tray')}</Label>
              <Switch
                id={trayId}
                size="sm"
                checked={prefs.closeToTray}
                onCheckedChange={(closeToTray) => updatePrefs({ closeToTray })}
              />
            </div>

            <div className="flex flex-col gap-2">
              <Skeleton className="h-4 w-2/3" />
              <Skeleton className="h-4 w-1/2" />
            </div>

            <Separator />

            <div className="flex flex-wrap items-center gap-2">
              <Suspense fallback={null}>
                <OverlayDemos />
              </Suspense>
            </div>
          </section>
        </div>
      </main>
    </div>
  )
}
