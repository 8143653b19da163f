import { act, render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import i18next from 'i18next'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { Button } from './button'
import { cn } from './cn'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle, DialogTrigger } from './dialog'
import { Input } from './input'
import { Label } from './label'
import { Select, SelectTrigger, SelectValue } from './select'
import { Separator } from './separator'
import { Skeleton } from './skeleton'
import { Switch } from './switch'
import { Textarea } from './textarea'

afterEach(async () => {
  await i18next.changeLanguage('en')
})

describe('cn', () => {
  it('lets a later utility win over a conflicting earlier one', () => {
    const hidden = Number('0') > 0
    expect(cn('h-10 px-4 bg-primary', hidden && 'hidden', 'bg-secondary', ['px-2'])).toBe('h-10 bg-secondary px-2')
  })
})

describe('Button', () => {
  it('marks its slot, variant and size, defaulting both', () => {
    render(<Button>Go</Button>)
    const button = screen.getByRole('button', { name: 'Go' })
    expect(button).toHaveAttribute('data-slot', 'button')
    expect(button).toHaveAttribute('data-variant', 'default')
    expect(button).toHaveAttribute('data-size', 'default')
    expect(button).toHaveClass('bg-primary', 'h-10')
  })

  it("merges the caller's classes over its own", () => {
    render(
      <Button variant="outline" size="sm" className="h-12 bg-card">
        Go
      </Button>,
    )
    const button = screen.getByRole('button', { name: 'Go' })
    expect(button).toHaveAttribute('data-variant', 'outline')
    expect(button).toHaveClass('h-12', 'bg-card')
    expect(button).not.toHaveClass('h-8')
    expect(button).not.toHaveClass('bg-background')
  })

  it('lends its look to its child with asChild', () => {
    render(
      <Button asChild variant="link">
        <a href="/register">Register</a>
      </Button>,
    )
    const link = screen.getByRole('link', { name: 'Register' })
    expect(link).toHaveAttribute('data-slot', 'button')
    expect(link).toHaveClass('text-primary')
    expect(link).not.toHaveAttribute('type')
  })

  it.each([
    ['no type', false, undefined],
    ['type "button"', false, 'button'],
    ['type "submit"', true, 'submit'],
  ] as const)('inside a form, with %s, submits: %s', async (_name, submits, type) => {
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault())
    render(
      <form onSubmit={onSubmit}>
        <input aria-label="Email" />
        <Button type={type}>Go</Button>
      </form>,
    )
    await userEvent.click(screen.getByRole('button', { name: 'Go' }))
    expect(onSubmit).toHaveBeenCalledTimes(submits ? 1 : 0)
  })
})

describe('slots', () => {
  it('every field component marks its root', () => {
    const { container } = render(
      <>
        <Label htmlFor="f">Field</Label>
        <Input id="f" />
        <Textarea />
        <Skeleton />
        <Separator />
        <Switch size="sm" />
        <Select value="a">
          <SelectTrigger>
            <SelectValue />
          </SelectTrigger>
        </Select>
      </>,
    )
    const slots = [...container.querySelectorAll('[data-slot]')].map((el) => el.getAttribute('data-slot'))
    expect(slots).toEqual(['label', 'input', 'textarea', 'skeleton', 'separator', 'switch', 'switch-thumb', 'select-trigger', 'select-value'])
    expect(container.querySelector('[data-slot=separator]')).toHaveAttribute('role', 'none')
    expect(container.querySelector('[data-slot=switch]')).toHaveAttribute('data-size', 'sm')
  })
})

describe('Switch', () => {
  it('toggles on click', async () => {
    render(<Switch aria-label="Notifications" />)
    const toggle = screen.getByRole('switch', { name: 'Notifications' })
    expect(toggle).toHaveAttribute('data-state', 'unchecked')
    await userEvent.click(toggle)
    expect(toggle).toHaveAttribute('data-state', 'checked')
  })
})

describe('Dialog', () => {
  function Example() {
    return (
      <Dialog>
        <DialogTrigger asChild>
          <Button>Open</Button>
        </DialogTrigger>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Settings</DialogTitle>
            <DialogDescription>All of them</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button>Save</Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    )
  }

  it('opens as a modal with a close button named in the current language', async () => {
    const user = userEvent.setup()
    render(<Example />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    const dialog = screen.getByRole('dialog', { name: 'Settings' })
    expect(dialog).toHaveAttribute('data-slot', 'dialog-content')
    expect(document.querySelector('[data-slot=dialog-overlay]')).not.toBeNull()
    await user.click(screen.getByRole('button', { name: 'Close' }))
    expect(screen.queryByRole('dialog')).toBeNull()
  })

  it('names the close button in Romanian after a switch, at its next render', async () => {
    const user = userEvent.setup()
    await act(() => i18next.changeLanguage('ro'))
    render(<Example />)
    await user.click(screen.getByRole('button', { name: 'Open' }))
    expect(screen.getByRole('button', { name: 'Închide' })).toBeInTheDocument()
    await user.keyboard('{Escape}')
    expect(screen.queryByRole('dialog')).toBeNull()
  })
})
