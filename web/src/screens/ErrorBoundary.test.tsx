import { act, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { lazy, Suspense } from 'react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '../test/deferred'
import { ErrorBoundary } from './ErrorBoundary'

function Broken(): never {
  throw new Error('render failed')
}

// What React.lazy does with a chunk whose fetch fails.
const MissingChunk = lazy(() => Promise.reject(new TypeError('Importing a module script failed.')))

beforeEach(() => {
  // React and the boundary both report the caught error; keep the test output readable.
  vi.spyOn(console, 'error').mockImplementation(() => {})
})

describe('ErrorBoundary', () => {
  it.each([
    ['a render error', <Broken key="broken" />],
    [
      'a chunk that fails to load',
      <Suspense key="lazy" fallback={null}>
        <MissingChunk />
      </Suspense>,
    ],
  ])('shows a message with a reload button after %s', async (_case, child) => {
    render(<ErrorBoundary scope="page">{child}</ErrorBoundary>)
    const alert = await screen.findByRole('alert')
    expect(alert).toHaveTextContent('Something went wrong')
    expect(screen.getByRole('button', { name: 'Reload' })).toHaveAttribute('type', 'button')
  })

  it('keeps the rest of the window working when a pane fails', () => {
    render(
      <div>
        <p>Header still here</p>
        <ErrorBoundary scope="pane">
          <Broken />
        </ErrorBoundary>
        <ErrorBoundary scope="pane">
          <p>Other pane</p>
        </ErrorBoundary>
      </div>,
    )
    expect(screen.getByRole('alert')).toHaveTextContent('Something went wrong')
    expect(screen.getByText('Header still here')).toBeInTheDocument()
    expect(screen.getByText('Other pane')).toBeInTheDocument()
  })

  it("draws a failed pane afresh from its notice's button, without reloading the page", async () => {
    const user = userEvent.setup()
    let failing = true
    function FailsWhileBroken() {
      if (failing) throw new Error('render failed')
      return <p>Pane drawn</p>
    }
    render(
      <ErrorBoundary scope="pane">
        <FailsWhileBroken />
      </ErrorBoundary>,
    )
    expect(screen.getByRole('alert')).toHaveTextContent('Something went wrong')
    failing = false
    await user.click(screen.getByRole('button', { name: 'Reload' }))
    expect(screen.getByText('Pane drawn')).toBeInTheDocument()
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
  })

  it.each([
    ['loads', (reload: ReturnType<typeof deferred<void>>) => reload.resolve()],
    ['fails to load', (reload: ReturnType<typeof deferred<void>>) => reload.reject(new Error('offline'))],
  ])("draws a failed pane again only once its data %s again, and once for a double click", async (_name, settle) => {
    const user = userEvent.setup()
    let failing = true
    function FailsWhileBroken() {
      if (failing) throw new Error('render failed')
      return <p>Pane drawn</p>
    }
    const reloading = deferred<void>()
    const reload = vi.fn(() => reloading.promise)
    render(
      <ErrorBoundary scope="pane" reload={reload}>
        <FailsWhileBroken />
      </ErrorBoundary>,
    )
    failing = false
    await user.click(screen.getByRole('button', { name: 'Reload' }))
    expect(screen.getByRole('button', { name: 'Reload' })).toBeDisabled()
    await user.dblClick(screen.getByRole('button', { name: 'Reload' }))
    expect(screen.getByRole('alert')).toBeInTheDocument()
    await act(async () => {
      settle(reloading)
      await reloading.promise.catch(() => {})
    })
    expect(await screen.findByText('Pane drawn')).toBeInTheDocument()
    expect(reload).toHaveBeenCalledOnce()
  })

  it('renders its children while nothing fails', () => {
    render(
      <ErrorBoundary scope="page">
        <p>Fine</p>
      </ErrorBoundary>,
    )
    expect(screen.getByText('Fine')).toBeInTheDocument()
    expect(screen.queryByRole('alert')).not.toBeInTheDocument()
  })
})
