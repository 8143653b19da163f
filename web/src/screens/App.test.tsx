import { QueryClientProvider } from '@tanstack/react-query'
import { act, render, screen } from '@testing-library/react'
import i18next from 'i18next'
import { beforeEach, expect, it } from 'vitest'
import { createQueryClient } from '../data/query-client'
import { toast } from '../kit/toast'
import { TooltipProvider } from '../kit/tooltip'
import { outsideShellMessage } from '../app/load-backend'
import { ThemeProvider } from '../state/theme'
import { App } from './App'

// These tests run the page as a browser would show it outside the desktop shell.

// Set back before each test: the shared clean-up takes the page down only once its closing
// toasts have left, and a file's own after-hook would run before it.
beforeEach(async () => {
  await i18next.changeLanguage('en')
  localStorage.clear()
})

function renderApp() {
  render(
    <ThemeProvider>
      <QueryClientProvider client={createQueryClient()}>
        <TooltipProvider>
          <App />
        </TooltipProvider>
      </QueryClientProvider>
    </ThemeProvider>,
  )
}

it('outside the shell shows why it cannot go on, and offers no update', async () => {
  renderApp()
  expect(await screen.findByText("Corvantis couldn't start")).toBeInTheDocument()
  expect(screen.getByText(outsideShellMessage)).toBeInTheDocument()
  // The toast host is there, and stays empty: outside the shell there is no update to offer.
  await screen.findByRole('region', { name: /Notifications/ }, { timeout: 5000 })
  await act(async () => {})
  expect(document.querySelectorAll('[data-sonner-toast]')).toHaveLength(0)
})

it('shows a toast raised before the lazily loaded toast host mounted', async () => {
  toast.error('Raised at start')
  renderApp()
  expect(await screen.findByText('Raised at start', undefined, { timeout: 5000 })).toBeInTheDocument()
  await act(async () => {})
})
