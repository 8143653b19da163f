import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { useState } from 'react'
import { describe, expect, it, vi } from 'vitest'
import { SegmentedControl } from './SegmentedControl'

const options = [
  ['light', 'Light'],
  ['dark', 'Dark'],
  ['system', 'Same as computer'],
] as const

type Choice = (typeof options)[number][0]

function Controlled({ onChange }: { onChange: (value: Choice) => void }) {
  const [value, setValue] = useState<Choice>('light')
  return (
    <SegmentedControl
      label="Appearance"
      value={value}
      options={options}
      onChange={(next) => {
        onChange(next)
        setValue(next)
      }}
    />
  )
}

const checkedStates = () => screen.getAllByRole('radio').map((radio) => radio.getAttribute('aria-checked'))

describe('SegmentedControl', () => {
  it('is a named radio group with one radio per option and the chosen one checked', () => {
    render(<SegmentedControl label="Appearance" value="dark" options={options} onChange={() => {}} />)
    const group = screen.getByRole('radiogroup', { name: 'Appearance' })
    expect(group).toBeInTheDocument()
    expect(screen.getAllByRole('radio').map((radio) => radio.textContent)).toEqual(['Light', 'Dark', 'Same as computer'])
    expect(checkedStates()).toEqual(['false', 'true', 'false'])
    expect(screen.getByRole('radio', { name: 'Dark' })).toHaveAttribute('type', 'button')
  })

  it('reports every press, the chosen option too', async () => {
    const user = userEvent.setup()
    const onChange = vi.fn()
    render(<Controlled onChange={onChange} />)
    await user.click(screen.getByRole('radio', { name: 'Light' }))
    await user.click(screen.getByRole('radio', { name: 'Dark' }))
    await user.click(screen.getByRole('radio', { name: 'Dark' }))
    expect(onChange.mock.calls).toEqual([['light'], ['dark'], ['dark']])
    expect(checkedStates()).toEqual(['false', 'true', 'false'])
  })

  it('moves with Tab and presses with Enter or Space; arrow keys do nothing', async () => {
    const user = userEvent.setup()
    const onChange = vi.fn()
    render(<Controlled onChange={onChange} />)
    await user.tab()
    expect(screen.getByRole('radio', { name: 'Light' })).toHaveFocus()
    await user.keyboard('{ArrowRight}{ArrowDown}')
    expect(screen.getByRole('radio', { name: 'Light' })).toHaveFocus()
    expect(onChange).not.toHaveBeenCalled()
    await user.tab()
    expect(screen.getByRole('radio', { name: 'Dark' })).toHaveFocus()
    await user.keyboard('{Enter}')
    await user.tab()
    await user.keyboard(' ')
    expect(onChange.mock.calls).toEqual([['dark'], ['system']])
    expect(checkedStates()).toEqual(['false', 'false', 'true'])
  })
})
