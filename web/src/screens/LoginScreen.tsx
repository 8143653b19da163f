import { ChevronDownIcon } from 'lucide-react'
import { useEffect, useRef, useState, type FormEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../kit/button'
import { Input } from '../kit/input'
import { Label } from '../kit/label'
import { useSession } from '../session/session'
import { toApiError } from '../shell/api-error'
import { dashboardUrl } from '../shell/build-settings'
import { openExternal } from '../shell/glue'
import { currentLanguage, languageNames, setLanguage, type Language } from '../shell/language'
import { getPrefs, updatePrefs } from '../state/prefs'
import { Logo } from './Logo'

function openDashboardPage(path: string) {
  openExternal(dashboardUrl + path).catch(() => {
    // Nothing to tell: the user can open the dashboard in the browser themselves.
  })
}

/** The sign-in screen: e-mail and password, the language, and the ways to the web dashboard. */
export function LoginScreen() {
  const { t, i18n } = useTranslation()
  const { signIn, backend, server } = useSession()
  const [error, setError] = useState<string | null>(null)
  const [busy, setBusy] = useState(false)
  const [rememberedEmail] = useState(() => getPrefs().lastEmail)
  const emailRef = useRef<HTMLInputElement>(null)

  useEffect(() => {
    emailRef.current?.focus()
  }, [])

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault()
    const fields = new FormData(event.currentTarget)
    const email = String(fields.get('email') ?? '').trim()
    const password = String(fields.get('password') ?? '')
    setBusy(true)
    setError(null)
    try {
      await signIn(email, password)
    } catch (failure) {
      const cause = toApiError(failure)
      // Translated once, in the language of the moment: a later language switch leaves it as is.
      if (cause.status === 429) setError(i18n.t('auth.tooManyAttempts'))
      else if (cause.status === 0) setError(i18n.t('errors.network'))
      else setError(cause.message)
      setBusy(false)
      return
    }
    // Signed in: the gate replaces this screen, so busy stays set until it goes.
    updatePrefs({ lastEmail: email })
  }

  const testServer = backend?.kind === 'shell' && server !== null && !server.isProduction

  return (
    <div className="flex h-full min-h-0 flex-col">
      <div className="flex shrink-0 justify-end px-4 pt-3">
        {/* The page's own native list, drawn with the theme's colours. */}
        <span className="relative">
          <select
            aria-label={t('settings.language')}
            className="h-8 appearance-none rounded-lg border border-input bg-background pr-7 pl-2.5 text-sm text-foreground dark:bg-input/30"
            value={currentLanguage()}
            onChange={(event) => setLanguage(event.target.value as Language)}
          >
            {(Object.keys(languageNames) as Language[]).map((language) => (
              <option key={language} value={language}>
                {languageNames[language]}
              </option>
            ))}
          </select>
          <ChevronDownIcon
            aria-hidden
            className="pointer-events-none absolute top-2 right-2 size-4 text-muted-foreground"
          />
        </span>
      </div>

      {/* Auto margins centre the column only while it fits, so a tall form scrolls from its top. */}
      <div className="pane-scroll flex min-h-0 flex-1 flex-col px-6">
        <div className="mx-auto w-full max-w-sm pt-6 pb-10 sm:my-auto">
          <Logo className="mb-6 text-xl" />
          <h1 className="text-2xl font-semibold tracking-tight">{t('auth.title')}</h1>
          <p className="mt-1 text-muted-foreground">{t('auth.subtitle')}</p>

          <form
            className="mt-6 flex flex-col gap-4 rounded-xl border bg-card p-5 text-card-foreground shadow-xs"
            onSubmit={(event) => void submit(event)}
          >
            {error !== null && (
              <div role="alert" className="rounded-lg bg-destructive/10 px-3 py-2 text-sm text-destructive">
                {error}
              </div>
            )}
            <div className="flex flex-col gap-2">
              <Label htmlFor="email">{t('auth.email')}</Label>
              <Input
                ref={emailRef}
                id="email"
                name="email"
                type="email"
                autoComplete="email"
                required
                defaultValue={rememberedEmail}
              />
            </div>
            {/* The link stands on the label's row but follows the field in the document, so that
                Tab goes from the e-mail straight to the password. */}
            <div className="grid grid-cols-[1fr_auto] items-center gap-x-2 gap-y-2">
              <Label htmlFor="password" className="col-start-1 row-start-1">
                {t('auth.password')}
              </Label>
              <Input
                id="password"
                name="password"
                type="password"
                autoComplete="current-password"
                required
                className="col-span-2 row-start-2"
              />
              <button
                type="button"
                className="col-start-2 row-start-1 rounded-sm text-sm text-primary outline-none hover:underline focus-visible:ring-3 focus-visible:ring-ring/50"
                onClick={() => openDashboardPage('/forgot-password')}
              >
                {t('auth.forgot')}
              </button>
            </div>
            <Button type="submit" className="w-full" disabled={busy}>
              {busy ? t('auth.signingIn') : t('auth.signIn')}
            </Button>
          </form>

          <p className="mt-5 text-center text-sm text-muted-foreground">
            {t('auth.noAccount')}{' '}
            <button
              type="button"
              className="rounded-sm font-medium text-primary outline-none hover:underline focus-visible:ring-3 focus-visible:ring-ring/50"
              onClick={() => openDashboardPage('/register')}
            >
              {t('auth.createAccount')}
            </button>
          </p>
          <p className="mt-3 text-center text-xs text-muted-foreground">{t('auth.socialHint')}</p>
          {testServer && (
            <p className="mt-4 rounded-lg bg-warning/10 px-3 py-2 text-center text-xs text-warning">
              {t('settings.testServer', { url: server.apiBase })}
            </p>
          )}
        </div>
      </div>
    </div>
  )
}
