import { act, render, renderHook, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import script from '../../public/theme-init.js?raw'
import { readStoredTheme, ThemeProvider, useTheme } from './theme'

const root = document.documentElement

/** A controllable "(prefers-color-scheme: dark)" media query. */
function fakeColorScheme(dark: boolean) {
  const listeners = new Set<() => void>()
  const media = {
    get matches() {
      return dark
    },
    addEventListener: (_: string, fn: () => void) => listeners.add(fn),
    removeEventListener: (_: string, fn: () => void) => listeners.delete(fn),
  }
  vi.stubGlobal('matchMedia', vi.fn(() => media))
  return {
    listeners,
    set(next: boolean) {
      dark = next
      listeners.forEach((fn) => fn())
    },
  }
}

afterEach(() => {
  vi.unstubAllGlobals()
  localStorage.clear()
  root.classList.remove('dark')
})

describe('readStoredTheme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    [null, 'system'],
    ['', 'system'],
    ['Dark', 'system'],
    ['{"theme":"dark"}', 'system'],
  ])('stored %j reads as %s', (stored, expected) => {
    if (stored !== null) localStorage.setItem('corvantis-theme', stored)
    expect(readStoredTheme()).toBe(expected)
  })
})

describe('ThemeProvider', () => {
  function Probe() {
    const { theme, resolved, setTheme } = useTheme()
    return (
      <>
        <output aria-label="theme">{`${theme}/${resolved}`}</output>
        <button onClick={() => setTheme('dark')}>dark</button>
        <button onClick={() => setTheme('system')}>system</button>
      </>
    )
  }
  const shown = () => screen.getByRole('status', { name: 'theme' }).textContent

  it('follows the computer while the choice is system', () => {
    const scheme = fakeColorScheme(false)
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    )
    expect(shown()).toBe('system/light')
    expect(root.classList.contains('dark')).toBe(false)
    act(() => scheme.set(true))
    expect(shown()).toBe('system/dark')
    expect(root.classList.contains('dark')).toBe(true)
  })

  it('stores a choice and stops following the computer', () => {
    const scheme = fakeColorScheme(false)
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    )
    act(() => screen.getByRole('button', { name: 'dark' }).click())
    expect(shown()).toBe('dark/dark')
    expect(localStorage.getItem('corvantis-theme')).toBe('dark')
    expect(scheme.listeners.size).toBe(0)
    act(() => scheme.set(false))
    expect(root.classList.contains('dark')).toBe(true)
  })

  it('works without media queries or storage', () => {
    vi.stubGlobal('matchMedia', undefined)
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    render(
      <ThemeProvider>
        <Probe />
      </ThemeProvider>,
    )
    expect(shown()).toBe('system/light')
    act(() => screen.getByRole('button', { name: 'dark' }).click())
    expect(shown()).toBe('dark/dark')
  })

  it('useTheme outside the provider throws', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    expect(() => renderHook(() => useTheme())).toThrow('useTheme must be used inside ThemeProvider')
  })
})

describe('the start-up theme script', () => {
  const run = () => new Function(script)()

  it.each([
    ['system', true, true],
    ['system', false, false],
    [null, true, true],
    ['', true, true],
    ['dark', false, true],
    ['light', true, false],
    ['Dark', true, true],
    ['Dark', false, false],
  ])('stored %j with a dark computer %s paints dark: %s', (stored, computerDark, dark) => {
    fakeColorScheme(computerDark)
    if (stored !== null) localStorage.setItem('corvantis-theme', stored)
    run()
    expect(root.classList.contains('dark')).toBe(dark)
  })

  it('does not throw when storage is refused', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    expect(run).not.toThrow()
    expect(root.classList.contains('dark')).toBe(false)
  })
})
