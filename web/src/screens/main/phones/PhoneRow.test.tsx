import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import type { Phone } from '../../../data/types'
import { phone } from '../../../test/records'
import { PhoneRow } from './PhoneRow'

/** The row's lines below the name, as shown. */
function renderRow(fields: Partial<Phone>) {
  render(
    <ul>
      <PhoneRow phone={phone('p1', { name: 'Pixel 8', ...fields })} />
    </ul>,
  )
  const item = screen.getByRole('listitem')
  return [...item.querySelectorAll('p')].map((line) => line.textContent)
}

const minutesAgo = (minutes: number) => new Date(Date.now() - minutes * 60000).toISOString()

describe('phone row', () => {
  it.each([
    // phone, lines under the name: state, then warnings if any
    ['online', {}, ['Connected']],
    ['online, last seen long ago', { lastSeenAt: minutesAgo(600) }, ['Connected']],
    ['offline, seen 5 minutes ago', { isOnline: false, lastSeenAt: minutesAgo(5) }, ['Disconnected, last seen 5 minutes ago']],
    ['offline, seen yesterday', { isOnline: false, lastSeenAt: minutesAgo(24 * 60 + 5) }, ['Disconnected, last seen yesterday']],
    ['offline, never seen', { isOnline: false, lastSeenAt: null }, ["Hasn't connected yet"]],
    ['offline, no last-seen field', { isOnline: false, lastSeenAt: undefined }, ["Hasn't connected yet"]],
    ['offline, a last-seen time that is no time', { isOnline: false, lastSeenAt: 'soon' }, ["Hasn't connected yet"]],
    ['linked through another account', { isOwner: false }, ['Connected', 'Shared with you']],
    ['without the owner field', { isOwner: undefined }, ['Connected']],
    ['with dashboard access off', { dashboardAccess: false }, ['Connected', 'Access turned off on the phone']],
    ['without the dashboard access field', { dashboardAccess: undefined }, ['Connected', 'Access turned off on the phone']],
    ['sending only sealed texts', { sealedOnly: true }, ['Connected', 'Sends only sealed texts']],
    [
      'with every warning',
      { isOwner: false, dashboardAccess: false, sealedOnly: true },
      ['Connected', 'Shared with you · Access turned off on the phone · Sends only sealed texts'],
    ],
  ] as Array<[string, Partial<Phone>, string[]]>)('%s', (_name, fields, lines) => {
    expect(renderRow(fields)).toEqual(lines)
  })

  it('shows the name with the badge of the default phone only', () => {
    const lines = renderRow({ isDefault: true })
    expect(screen.getByRole('listitem')).toHaveTextContent(/^Pixel 8Main/)
    expect(lines).toEqual(['Connected'])
  })

  it('has no badge for another phone', () => {
    renderRow({ isDefault: false })
    expect(screen.queryByText('Main')).toBeNull()
  })
})
