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
    act(() => {
      toast.dismiss()
    })
  })
})
