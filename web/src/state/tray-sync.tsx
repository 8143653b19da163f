import { useEffect } from 'react'
import { useTranslation } from 'react-i18next'
import { setCloseToTray, setTrayLabels } from '../shell/glue'
import { usePrefs } from './prefs'

/** Keeps the tray menu's labels and the close-to-tray rule in step with the page. Renders nothing. */
export function TraySync() {
  const { t, i18n } = useTranslation()
  const { closeToTray } = usePrefs()
  const language = i18n.language

  useEffect(() => {
    setTrayLabels(t('tray.open'), t('tray.quit')).catch(() => {})
  }, [t, language])

  useEffect(() => {
    setCloseToTray(closeToTray).catch(() => {})
  }, [closeToTray])

  return null
}
