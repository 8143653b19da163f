import { LockIcon, LockOpenIcon, SendHorizontalIcon } from 'lucide-react'
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent,
} from 'react'
import { useTranslation } from 'react-i18next'
import type { Message } from '../../../data/types'
import { Button } from '../../../kit/button'
import { cn } from '../../../kit/cn'
import { Select, SelectTrigger, SelectValue } from '../../../kit/select'
import { encryptionState } from '../../../live/e2e'
import { useSendText } from '../../../live/send-text'
import { countSms } from '../../../live/sms'
import {
  composerDefaultPhone,
  effectiveEncryption,
  phoneInUse,
  replySim,
  usePhoneCandidates,
} from './phone-choice'
import { PhoneOptions } from './PhoneOptions'

export interface ComposerProps {
  /** The conversation's number, as the conversation list keys it. */
  number: string
  /** The conversation's loaded texts, oldest first (the newest is the last). */
  history: Message[]
}

/** What sizes the text box's content, shared by the box and the twin it is measured in. */
const boxClasses = 'min-h-10 resize-none rounded-lg border border-input px-3 py-2 text-base md:text-sm'

/** The text box grows with its text up to this height, then scrolls. */
export const composerMaxHeightPx = 160

/** The longest text the box takes. */
const maxLength = 1600

/**
 * Sets the box's height to that of its text, up to the largest. The text is measured in an unseen
 * twin of the box, out of the page's flow: collapsing the box itself to measure it would let the
 * thread above grow for a moment, and the browser would clamp the thread's scroll position on
 * every keystroke.
 */
function fitBoxToText(box: HTMLTextAreaElement | null, twin: HTMLTextAreaElement | null) {
  if (!box || !twin) return
  twin.style.width = `${box.offsetWidth}px`
  twin.value = box.value
  // The height includes the borders (border-box), the scroll height does not.
  const borders = twin.offsetHeight - twin.clientHeight
  box.style.height = `${Math.min(twin.scrollHeight + borders, composerMaxHeightPx)}px`
}

/**
 * Enter of an input method that is composing (the key code 229 is how WebKit reports a key the
 * input method took, also on the keydown that ends the composition).
 */
function isComposing(event: KeyboardEvent<HTMLTextAreaElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229
}

/** The box under a conversation for writing a reply, with the phone, sealing and SMS count. */
export function Composer({ number, history }: ComposerProps) {
  const { t } = useTranslation()
  const { send, busy } = useSendText()
  const { candidates, listLoaded } = usePhoneCandidates()

  const [text, setText] = useState('')
  const [chosenPhoneId, setChosenPhoneId] = useState<string | null>(null)
  const [encryptOn, setEncryptOn] = useState(false)
  const boxRef = useRef<HTMLTextAreaElement>(null)
  const twinRef = useRef<HTMLTextAreaElement>(null)
  // Set while a send of this composer runs, before `busy` has been drawn.
  const sendingRef = useRef(false)
  const refocusRef = useRef(false)

  // Another conversation starts with an empty box, the default phone and sealing off. Done while
  // rendering, so the last conversation's words never show for a frame.
  const [shownNumber, setShownNumber] = useState(number)
  if (number !== shownNumber) {
    setShownNumber(number)
    setText('')
    setChosenPhoneId(null)
    setEncryptOn(false)
  }
  const numberRef = useRef(number)
  useEffect(() => {
    numberRef.current = number
    boxRef.current?.focus()
  }, [number])

  // The web view does not size a text box to its content, so the text is measured after every
  // change, also when a send empties it; and again whenever the window is resized, since the
  // box's width and its text size (smaller from 768 px of width up) follow the window.
  useLayoutEffect(() => {
    fitBoxToText(boxRef.current, twinRef.current)
  }, [text])
  useEffect(() => {
    const refit = () => {
      fitBoxToText(boxRef.current, twinRef.current)
    }
    window.addEventListener('resize', refit)
    return () => {
      window.removeEventListener('resize', refit)
    }
  }, [])

  // A disabled box cannot take the focus, so it is given back once the send has ended.
  useEffect(() => {
    if (busy || !refocusRef.current) return
    refocusRef.current = false
    boxRef.current?.focus()
  }, [busy])

  const phone = phoneInUse(candidates, chosenPhoneId, composerDefaultPhone(candidates, history))
  const phoneEncryption = encryptionState(phone)
  const encrypt = effectiveEncryption(encryptOn, phone)
  const trimmed = text.trim()

  if (listLoaded && candidates.length === 0) {
    return <p className="border-t px-4 py-3 text-sm text-muted-foreground">{t('compose.noPhone')}</p>
  }

  const sendTyped = async () => {
    if (trimmed === '' || !phone || busy || sendingRef.current) return
    sendingRef.current = true
    refocusRef.current = true
    const sentTo = number
    try {
      const sent = await send({
        phone,
        to: number,
        text: trimmed,
        encrypt,
        subscriptionId: replySim(history, phone),
      })
      // The box is emptied only for the conversation the text was written in.
      if (sent && sentTo === numberRef.current) setText('')
    } finally {
      sendingRef.current = false
    }
  }

  const onSubmit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault()
    void sendTyped()
  }

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || isComposing(event)) return
    event.preventDefault()
    void sendTyped()
  }

  const count = countSms(text)
  const encryptLabel = encrypt ? t('compose.encryptOn') : t('compose.encrypt')
  let encryptHint = encryptLabel
  if (phoneEncryption === 'shared') encryptHint = t('compose.encryptShared')
  else if (phoneEncryption !== 'ready') encryptHint = t('compose.encryptUnavailable')

  return (
    <form onSubmit={onSubmit} className="flex flex-col gap-1.5 border-t bg-card px-4 pt-3 pb-2">
      <div className="relative flex items-end gap-2">
        <textarea
          ref={boxRef}
          dir="auto"
          rows={1}
          maxLength={maxLength}
          disabled={busy}
          value={text}
          onChange={(event) => {
            setText(event.target.value)
          }}
          onKeyDown={onKeyDown}
          placeholder={t('compose.placeholder')}
          aria-label={t('compose.message')}
          className={`${boxClasses} pane-scroll w-full min-w-0 flex-1 bg-transparent outline-none transition-[color,box-shadow] placeholder:text-muted-foreground focus-visible:border-ring focus-visible:ring-3 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 dark:bg-input/30`}
        />
        <Button
          type="submit"
          size="icon"
          disabled={busy || trimmed === '' || !phone}
          aria-label={t('compose.send')}
          title={t('compose.send')}
        >
          <SendHorizontalIcon />
        </Button>
        <textarea
          ref={twinRef}
          rows={1}
          readOnly
          tabIndex={-1}
          aria-hidden
          className={`${boxClasses} pointer-events-none invisible absolute top-0 left-0 h-auto`}
        />
      </div>
      <div className="flex flex-wrap items-center gap-x-2 gap-y-1 text-sm text-muted-foreground">
        {candidates.length >= 2 && phone ? (
          <Select
            value={phone.id}
            onValueChange={(id) => {
              setChosenPhoneId(id)
            }}
          >
            <SelectTrigger
              size="sm"
              aria-label={t('compose.from')}
              className="h-7 border-none px-2 text-xs shadow-none"
            >
              <span>{t('compose.from')}</span>
              <SelectValue />
            </SelectTrigger>
            <PhoneOptions phones={candidates} />
          </Select>
        ) : phone ? (
          <span>
            {t('compose.from')} {phone.name}
          </span>
        ) : null}
        <button
          type="button"
          aria-pressed={encrypt}
          disabled={phoneEncryption !== 'ready'}
          title={encryptHint}
          onClick={() => {
            setEncryptOn((on) => !on)
          }}
          className={cn(
            'inline-flex items-center gap-1 rounded-md px-1.5 py-1 outline-none transition-colors hover:text-foreground focus-visible:ring-3 focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 [&_svg]:size-3.5',
            encrypt && 'bg-primary/10 text-primary hover:text-primary',
          )}
        >
          {encrypt ? <LockIcon aria-hidden /> : <LockOpenIcon aria-hidden />}
          {encryptLabel}
        </button>
        <span aria-live="polite" className="ml-auto">
          {text === ''
            ? t('compose.enterHint')
            : t('compose.counter', { count: count.parts, chars: count.units })}
        </span>
      </div>
    </form>
  )
}
