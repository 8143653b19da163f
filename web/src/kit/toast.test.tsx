import { act, render, screen, waitFor } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { toast } from './toast'
import { Toaster } from './toaster'

describe('toast', () => {
  it('queues toasts raised before the library loads and shows them once the host mounts', async () => {
    // Raised in the same tick as the first use, so the library cannot have loaded yet.
    const first = toast.error('Sending failed')
    const second = toast('Saved', { id: 'saved' })
    expect(second).toBe('saved')
    expect(first).not.toBe(second)

    render(<Toaster />)
    expect(await screen.findByText('Sending failed', undefined, { timeout: 5000 })).toBeInTheDocument()
    expect(screen.getByText('Saved')).toBeInTheDocument()

    act(() => {
      toast.dismiss(first)
      toast.dismiss('saved')
    })
    await waitFor(() => {
      expect(screen.queryByText('Sending failed')).not.toBeInTheDocument()
    })
  })

  it('replaces a toast that is shown again under the same id', async () => {
    render(<Toaster />)
    act(() => {
      toast.info('Version 1.1.0 is ready', { id: 'same' })
      toast.info('Version 1.2.0 is ready', { id: 'same' })
    })
    expect(await screen.findByText('Version 1.2.0 is ready')).toBeInTheDocument()
    expect(screen.queryByText('Version 1.1.0 is ready')).not.toBeInTheDocument()
  })

  // These two run in this order: the shared clean-up after each test forgets its toasts, so that
  // a toast left open does not show again in the next test's host.
  it('leaves a toast open at its end', async () => {
    render(<Toaster />)
    toast('Left open')
    expect(await screen.findByText('Left open')).toBeInTheDocument()
  })

  it('shows no toast of the test before', async () => {
    render(<Toaster />)
    toast('Raised here')
    // The host shows toasts in the order they reach it, so any toast of before would show first.
    expect(await screen.findByText('Raised here')).toBeInTheDocument()
    expect(screen.queryByText('Left open')).toBeNull()
  })
})
