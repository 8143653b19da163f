import { useTranslation } from 'react-i18next'
import type { Phone } from '../../../data/types'
import { SelectContent, SelectItem } from '../../../kit/select'
import { phoneItemLabel } from './phone-choice'

/** The list of a phone Select: each phone to send from, with its name and whether it is connected. */
export function PhoneOptions({ phones }: { phones: readonly Phone[] }) {
  const { t } = useTranslation()
  return (
    <SelectContent>
      {phones.map((phone) => (
        <SelectItem key={phone.id} value={phone.id}>
          {phoneItemLabel(phone, t)}
        </SelectItem>
      ))}
    </SelectContent>
  )
}
