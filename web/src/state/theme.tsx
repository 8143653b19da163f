import {
  createContext,
  useCallback,
  useContext,
  useLayoutEffect,
  useMemo,
  useState,
  type ReactNode,
} from 'react'
import { readStored, writeStored } from '../shell/storage'

export type ThemeChoice = 'light' | 'dark' | 'system'
export type ResolvedTheme = 'light' | 'dark'

const themeKey = 'corvantis-theme'
const darkQuery = '(prefers-color-scheme: dark)'

function isThemeChoice(value: unknown): value is ThemeChoice {
  return value === 'light' || value === 'dark' || value === 'system'
}

/** The stored choice when it is one of the three, else `system`. */
export function readStoredTheme(): ThemeChoice {
  const stored = readStored(themeKey)
  return isThemeChoice(stored) ? stored : 'system'
}

function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === 'function' && window.matchMedia(darkQuery).matches
  } catch {
    return false
  }
}

export function resolveTheme(choice: ThemeChoice): ResolvedTheme {
  if (choice === 'system') return systemPrefersDark() ? 'dark' : 'light'
  return choice
}

interface ThemeValue {
  theme: ThemeChoice
  resolved: ResolvedTheme
  setTheme(choice: ThemeChoice): void
}

const ThemeContext = createContext<ThemeValue | null>(null)

/** Holds the theme choice, keeps the root element's `dark` class in step with it. */
export function ThemeProvider({ children }: { children?: ReactNode }) {
  const [theme, setChoice] = useState<ThemeChoice>(readStoredTheme)
  const [resolved, setResolved] = useState<ResolvedTheme>(() => resolveTheme(theme))

  useLayoutEffect(() => {
    const apply = () => {
      const next = resolveTheme(theme)
      document.documentElement.classList.toggle('dark', next === 'dark')
      setResolved(next)
    }
    apply()
    if (theme !== 'system' || typeof window.matchMedia !== 'function') return
    const media = window.matchMedia(darkQuery)
    media.addEventListener('change', apply)
    return () => media.removeEventListener('change', apply)
  }, [theme])

  const setTheme = useCallback((choice: ThemeChoice) => {
    if (!isThemeChoice(choice)) return
    writeStored(themeKey, choice)
    setChoice(choice)
  }, [])

  const value = useMemo(() => ({ theme, resolved, setTheme }), [theme, resolved, setTheme])
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext)
  if (!value) throw new Error('useTheme must be used inside ThemeProvider')
  return value
}
