import { useEffect, useRef, useState } from 'react'
import { useTranslation } from 'react-i18next'
import { useMe } from '../../../data/queries'
import { Button } from '../../../kit/button'
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from '../../../kit/dialog'
import { Separator } from '../../../kit/separator'
import { Switch } from '../../../kit/switch'
import { toast } from '../../../kit/toast'
import { useSession } from '../../../session/session'
import { inShell } from '../../../shell/bridge'
import {
  checkForUpdate,
  getAutostart,
  getUpdateState,
  installUpdate,
  setAutostart,
} from '../../../shell/glue'
import { type Language, languageNames, languageOf, setLanguage } from '../../../shell/language'
import type { UpdateState } from '../../../shell/types'
import { updatePrefs, usePrefs } from '../../../state/prefs'
import { useTheme, type ThemeChoice } from '../../../state/theme'
import { accountFacts } from '../account/account'
import { SegmentedControl } from './SegmentedControl'
import { SettingsRow } from './SettingsRow'

export interface SettingsDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
}

const languageOptions = Object.entries(languageNames) as Array<[Language, string]>

function isUpdateState(value: unknown): value is UpdateState {
  return typeof value === 'object' && value !== null && 'enabled' in value
}

/** A version text the shell reports as ready, or null. */
function readyVersion(state: UpdateState | null): string | null {
  const ready = state?.ready
  return typeof ready === 'string' && ready !== '' ? ready : null
}

/** Language, theme, start at login, tray, notifications, the account and updates. Every change applies at once. */
export function SettingsDialog({ open, onOpenChange }: SettingsDialogProps) {
  const { t, i18n } = useTranslation()
  const { theme, setTheme } = useTheme()
  const { server, backend, signOut } = useSession()
  const prefs = usePrefs()
  const account = accountFacts(useMe().data)

  // null: not known (yet, or the shell could not tell); the switch is then disabled.
  const [startAtLogin, setStartAtLogin] = useState<boolean | null>(null)
  const [updateState, setUpdateState] = useState<UpdateState | null>(null)
  const [checking, setChecking] = useState(false)
  const [upToDate, setUpToDate] = useState(false)

  // Each opening clears the words "up to date" of the last check. Done while rendering, as the
  // open flag turns true, so the old words never show for a frame.
  const [wasOpen, setWasOpen] = useState(open)
  if (open !== wasOpen) {
    setWasOpen(open)
    if (open) setUpToDate(false)
  }

  // Each opening asks the shell again; until it answers, the last opening's values stay. An
  // answer that arrives after a later opening has asked again is dropped.
  const opening = useRef(0)
  useEffect(() => {
    if (!open) return
    const id = ++opening.current
    const current = () => id === opening.current
    getAutostart().then(
      (on) => {
        if (current()) setStartAtLogin(typeof on === 'boolean' ? on : null)
      },
      () => {
        if (current()) setStartAtLogin(null)
      },
    )
    getUpdateState().then(
      (state) => {
        if (current()) setUpdateState(isUpdateState(state) ? state : null)
      },
      () => {
        if (current()) setUpdateState(null)
      },
    )
  }, [open])

  const changeStartAtLogin = (on: boolean) => {
    setAutostart(on).then(
      () => {
        setStartAtLogin(on)
      },
      () => {
        toast.error(t('settings.autostartFailed'))
      },
    )
  }

  const checkNow = () => {
    setChecking(true)
    checkForUpdate()
      .then((state) => {
        // An answer of another shape counts as a failed check and leaves the state as it was.
        if (!isUpdateState(state)) throw new Error('not an update state')
        setUpdateState(state)
        setUpToDate(readyVersion(state) === null)
      })
      .catch(() => {
        toast.error(t('update.checkFailed'))
      })
      .finally(() => {
        setChecking(false)
      })
  }

  const install = () => {
    installUpdate().catch(() => {
      toast.error(t('update.failed'))
    })
  }

  const language = languageOf(i18n.language)
  const ready = readyVersion(updateState)
  const showTestServer = backend?.kind === 'shell' && server !== null && server.isProduction === false
  let footerFacts = t('settings.version', { version: server?.version ?? '' })
  if (showTestServer) footerFacts += ' · ' + t('settings.testServer', { url: server.apiBase })

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-lg">
        <DialogHeader>
          <DialogTitle>{t('settings.title')}</DialogTitle>
          <DialogDescription className="sr-only">{t('settings.title')}</DialogDescription>
        </DialogHeader>
        <div className="pane-scroll -mx-4 flex max-h-[70vh] flex-col gap-1 px-4">
          <SettingsRow id="settings-language" title={t('settings.language')}>
            <SegmentedControl
              id="settings-language"
              label={t('settings.language')}
              value={language}
              options={languageOptions}
              onChange={setLanguage}
            />
          </SettingsRow>
          <SettingsRow id="settings-theme" title={t('settings.appearance')}>
            <SegmentedControl<ThemeChoice>
              id="settings-theme"
              label={t('settings.appearance')}
              value={theme}
              options={[
                ['light', t('settings.light')],
                ['dark', t('settings.dark')],
                ['system', t('settings.system')],
              ]}
              onChange={setTheme}
            />
          </SettingsRow>
          <Separator className="my-2" />
          {inShell &&
            (server?.store === true ? (
              <SettingsRow
                id="settings-autostart"
                title={t('settings.startup')}
                text={t('settings.startupStore')}
              />
            ) : (
              <SettingsRow
                id="settings-autostart"
                title={t('settings.startup')}
                text={t('settings.startupText')}
              >
                <Switch
                  id="settings-autostart"
                  checked={startAtLogin === true}
                  disabled={startAtLogin === null}
                  onCheckedChange={changeStartAtLogin}
                />
              </SettingsRow>
            ))}
          <SettingsRow id="settings-tray" title={t('settings.tray')} text={t('settings.trayText')}>
            <Switch
              id="settings-tray"
              checked={prefs.closeToTray}
              onCheckedChange={(on) => {
                updatePrefs({ closeToTray: on })
              }}
            />
          </SettingsRow>
          <SettingsRow id="settings-notify" title={t('settings.notify')} text={t('settings.notifyText')}>
            <Switch
              id="settings-notify"
              checked={prefs.notify}
              onCheckedChange={(on) => {
                updatePrefs({ notify: on })
              }}
            />
          </SettingsRow>
          <SettingsRow id="settings-notify-text" title={t('settings.notifyShowsText')}>
            <Switch
              id="settings-notify-text"
              checked={prefs.notify && prefs.notifyShowsText}
              disabled={!prefs.notify}
              onCheckedChange={(on) => {
                updatePrefs({ notifyShowsText: on })
              }}
            />
          </SettingsRow>
          <p className="text-sm text-muted-foreground">{t('settings.syncHint')}</p>
          <Separator className="my-2" />
          <div className="flex items-center justify-between gap-4 py-2">
            <div className="flex min-w-0 flex-col gap-0.5">
              <p className="truncate font-medium">{account.email}</p>
              {account.plan !== '' && (
                <p className="text-xs text-muted-foreground">{t('settings.plan', { plan: account.plan })}</p>
              )}
            </div>
            <Button
              variant="outline"
              size="sm"
              onClick={() => {
                void signOut()
              }}
            >
              {t('settings.signOut')}
            </Button>
          </div>
          <div className="flex flex-wrap items-center gap-x-3 gap-y-1 pb-1 text-xs text-muted-foreground">
            <span>{footerFacts}</span>
            {ready !== null ? (
              <Button size="sm" onClick={install}>
                {t('update.restartTo', { version: ready })}
              </Button>
            ) : updateState?.enabled === true ? (
              <>
                <Button
                  variant="link"
                  size="sm"
                  className="h-auto px-0 text-xs"
                  disabled={checking}
                  onClick={checkNow}
                >
                  {checking ? t('update.checking') : t('update.check')}
                </Button>
                {upToDate && <span>{t('update.upToDate')}</span>}
              </>
            ) : null}
          </div>
        </div>
      </DialogContent>
    </Dialog>
  )
}
