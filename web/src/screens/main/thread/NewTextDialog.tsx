import { useRef, useState, type FormEvent } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../../../kit/button'
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../../kit/dialog'
import { Input } from '../../../kit/input'
import { Label } from '../../../kit/label'
import { Select, SelectTrigger, SelectValue } from '../../../kit/select'
import { Switch } from '../../../kit/switch'
import { Textarea } from '../../../kit/textarea'
import { encryptionState } from '../../../live/e2e'
import { useSendText } from '../../../live/send-text'
import { countSms, isWrittenNumber, normalizeNumber } from '../../../live/sms'
import {
  dialogDefaultPhone,
  effectiveEncryption,
  phoneInUse,
  usePhoneCandidates,
} from './phone-choice'
import { PhoneOptions } from './PhoneOptions'

export interface NewTextDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  /** Called with the number a text was sent to, so that its conversation opens. */
  onSent: (number: string) => void
}

const formId = 'new-text'
const maxLength = 1600

/** The dialog for a text to any number, with or without a conversation yet. */
export function NewTextDialog({ open, onOpenChange, onSent }: NewTextDialogProps) {
  const { t } = useTranslation()
  const { send, busy } = useSendText()
  const { candidates, listLoaded } = usePhoneCandidates()

  const [chosenPhoneId, setChosenPhoneId] = useState<string | null>(null)
  const [numberField, setNumberField] = useState('')
  const [text, setText] = useState('')
  const [encryptOn, setEncryptOn] = useState(false)
  // Set when a send was refused for the number as typed; the next change of the field clears it.
  const [numberRefused, setNumberRefused] = useState(false)
  const numberRef = useRef<HTMLInputElement>(null)
  // Counts the openings, so that a send that ends after the dialog was opened afresh leaves the
  // new form alone.
  const openingRef = useRef(0)
  // Set while a send of this dialog runs, before `busy` has been drawn.
  const sendingRef = useRef(false)

  // Every opening starts with an empty form. Done while rendering, as the open flag turns true,
  // so the last opening's words never show for a frame.
  const [wasOpen, setWasOpen] = useState(open)
  if (open !== wasOpen) {
    setWasOpen(open)
    if (open) {
      setChosenPhoneId(null)
      setNumberField('')
      setText('')
      setEncryptOn(false)
      setNumberRefused(false)
    }
  }

  const phone = phoneInUse(candidates, chosenPhoneId, dialogDefaultPhone(candidates))
  const phoneEncryption = encryptionState(phone)
  const encrypt = effectiveEncryption(encryptOn, phone)
  const noPhone = listLoaded && candidates.length === 0

  const sendTyped = async () => {
    // A number with letters in it is refused as a whole: dropping them would leave digits the
    // user never meant as the number.
    if (!isWrittenNumber(numberField)) {
      setNumberRefused(true)
      numberRef.current?.focus()
      return
    }
    const to = normalizeNumber(numberField)
    const trimmed = text.trim()
    if (!phone || trimmed === '') return
    const opening = openingRef.current
    sendingRef.current = true
    let sent: boolean
    try {
      sent = await send({ phone, to, text: trimmed, encrypt })
    } finally {
      sendingRef.current = false
    }
    if (!sent) return
    if (opening === openingRef.current) onOpenChange(false)
    onSent(to)
  }

  // The web view's own check of the required fields has passed when this runs.
  const onSubmit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault()
    if (!busy && !sendingRef.current) void sendTyped()
  }

  const explanation =
    phoneEncryption === 'ready'
      ? t('compose.encryptText')
      : phoneEncryption === 'shared'
        ? t('compose.encryptShared')
        : t('compose.encryptUnavailable')
  const count = countSms(text)

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        className="sm:max-w-md"
        onOpenAutoFocus={(event) => {
          openingRef.current++
          if (!numberRef.current) return
          event.preventDefault()
          numberRef.current.focus()
        }}
      >
        <DialogHeader>
          <DialogTitle>{t('compose.newTitle')}</DialogTitle>
          <DialogDescription>{t('compose.newSubtitle')}</DialogDescription>
        </DialogHeader>
        {noPhone ? (
          <p className="text-sm text-muted-foreground">{t('compose.noPhone')}</p>
        ) : (
          <form id={formId} onSubmit={onSubmit} className="flex flex-col gap-4">
            {candidates.length >= 2 && phone && (
              <div className="flex flex-col gap-2">
                <Label htmlFor="new-text-phone">{t('compose.from')}</Label>
                <Select
                  value={phone.id}
                  onValueChange={(id) => {
                    setChosenPhoneId(id)
                  }}
                >
                  <SelectTrigger id="new-text-phone" className="w-full">
                    <SelectValue />
                  </SelectTrigger>
                  <PhoneOptions phones={candidates} />
                </Select>
              </div>
            )}
            <div className="flex flex-col gap-2">
              <Label htmlFor="new-text-number">{t('compose.to')}</Label>
              <Input
                ref={numberRef}
                id="new-text-number"
                type="tel"
                inputMode="tel"
                autoComplete="off"
                placeholder="+14155550123"
                required
                aria-invalid={numberRefused || undefined}
                aria-describedby="new-text-number-note"
                value={numberField}
                onChange={(event) => {
                  setNumberField(event.target.value)
                  setNumberRefused(false)
                }}
              />
              {numberRefused ? (
                <p id="new-text-number-note" role="alert" className="text-xs text-destructive">
                  {t('compose.numberInvalid')}
                </p>
              ) : (
                <p id="new-text-number-note" className="text-xs text-muted-foreground">
                  {t('compose.numberHint')}
                </p>
              )}
            </div>
            <div className="flex flex-col gap-2">
              <Label htmlFor="new-text-message">{t('compose.message')}</Label>
              <Textarea
                id="new-text-message"
                dir="auto"
                rows={4}
                maxLength={maxLength}
                required
                value={text}
                onChange={(event) => {
                  setText(event.target.value)
                }}
              />
              <p aria-live="polite" className="text-xs text-muted-foreground">
                {text === ''
                  ? t('compose.costHint')
                  : t('compose.counter', { count: count.parts, chars: count.units })}
              </p>
            </div>
            <div className="flex items-center gap-3 rounded-lg border p-3">
              <div className="flex flex-1 flex-col gap-1">
                <Label htmlFor="new-text-encrypt" className="font-medium">
                  {t('compose.encrypt')}
                </Label>
                <p className="text-xs text-muted-foreground">{explanation}</p>
              </div>
              <Switch
                id="new-text-encrypt"
                checked={encrypt}
                disabled={phoneEncryption !== 'ready'}
                onCheckedChange={setEncryptOn}
              />
            </div>
          </form>
        )}
        <DialogFooter>
          <Button
            variant="ghost"
            onClick={() => {
              onOpenChange(false)
            }}
          >
            {t('common.cancel')}
          </Button>
          <Button type="submit" form={formId} disabled={busy || candidates.length === 0}>
            {busy ? t('compose.sending') : t('compose.send')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
