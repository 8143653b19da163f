import './texts/i18n'
import './index.css'
import { QueryClientProvider } from '@tanstack/react-query'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { queryClient } from './data/query-client'
import { TooltipProvider } from './kit/tooltip'
import { App } from './screens/App'
import { ErrorBoundary } from './screens/ErrorBoundary'
import { ThemeProvider } from './state/theme'

const root = document.getElementById('root')
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ThemeProvider>
        <QueryClientProvider client={queryClient}>
          <TooltipProvider delayDuration={0}>
            {/* The last line of defence: a failure in the providers still leaves a way out. */}
            <ErrorBoundary scope="page">
              <App />
            </ErrorBoundary>
          </TooltipProvider>
        </QueryClientProvider>
      </ThemeProvider>
    </StrictMode>,
  )
}
