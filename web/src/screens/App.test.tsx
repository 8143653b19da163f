import { QueryClientProvider } from '@tanstack/react-query'
import { act, cleanup, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import i18next from 'i18next'
import { toast } from 'sonner'
import { afterEach, expect, it } from 'vitest'
import { createQueryClient } from '../data/query-client'
import { TooltipProvider } from '../kit/tooltip'
import { outsideShellMessage } from '../shell/load-backend'
import { ThemeProvider } from '../state/theme'
import { App } from './App'

afterEach(async () => {
  toast.dismiss()
  cleanup()
  await i18next.changeLanguage('en')
  localStorage.clear()
})

it('starts outside the shell, shows why it cannot go on, and switches language', async () => {
  const user = userEvent.setup()
  render(
    <ThemeProvider>
      <QueryClientProvider client={createQueryClient()}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  )
  expect(await screen.findByText("Corvantis couldn't start")).toBeInTheDocument()
  expect(screen.getByText(outsideShellMessage)).toBeInTheDocument()

  await user.selectOptions(screen.getByRole('combobox', { name: 'Language' }), 'Română')
  expect(await screen.findByText('Corvantis nu a putut porni')).toBeInTheDocument()
  expect(document.documentElement.lang).toBe('ro')
  expect(localStorage.getItem('corvantis-language')).toBe('ro')
  await act(async () => {})
})

it('shows a toast raised before the lazily loaded toast host mounted', async () => {
  toast.error('Raised at start')
  render(
    <ThemeProvider>
      <QueryClientProvider client={createQueryClient()}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  )
  expect(await screen.findByText('Raised at start')).toBeInTheDocument()
  await act(async () => {})
})
