import { describe, expect, it } from 'vitest'
import { ApiError, toApiError } from './api-error'

describe('toApiError', () => {
  it('returns an ApiError unchanged', () => {
    const error = new ApiError('gone', 410, 'GONE')
    expect(toApiError(error)).toBe(error)
  })

  const cases: Array<[string, unknown, { message: string; status: number; code?: string; body?: unknown }]> = [
    ['a bare text', 'Command nope not found', { message: 'Command nope not found', status: 0, code: 'LOCAL' }],
    [
      "the shell's object with a null code",
      { body: null, code: null, message: 'Internal error', status: 500 },
      { message: 'Internal error', status: 500, code: undefined, body: null },
    ],
    [
      'a signed-out failure',
      { body: null, code: 'SIGNED_OUT', message: 'signed-out', status: 401 },
      { message: 'signed-out', status: 401, code: 'SIGNED_OUT', body: null },
    ],
    [
      'a server error with a body',
      { body: { error: 'x', retryAfter: 60 }, code: 'RATE_LIMITED', message: 'Slow down', status: 429 },
      { message: 'Slow down', status: 429, code: 'RATE_LIMITED', body: { error: 'x', retryAfter: 60 } },
    ],
    ['a platform error', new TypeError('Failed to fetch'), { message: 'Failed to fetch', status: 0, code: 'LOCAL' }],
    ['null', null, { message: 'null', status: 0, code: 'LOCAL' }],
    ['undefined', undefined, { message: 'undefined', status: 0, code: 'LOCAL' }],
    ['a number', 42, { message: '42', status: 0, code: 'LOCAL' }],
    ['an object without status', { message: 'half' }, { message: '[object Object]', status: 0, code: 'LOCAL' }],
    ['an object without a prototype', Object.create(null), { message: '{}', status: 0, code: 'LOCAL' }],
    [
      'an object whose status is not a number',
      { status: 'bad', message: 7 },
      { message: '7', status: 0, code: undefined },
    ],
  ]

  it.each(cases)('turns %s into an ApiError', (_name, value, expected) => {
    const error = toApiError(value)
    expect(error).toBeInstanceOf(ApiError)
    expect(error).toBeInstanceOf(Error)
    expect(error.name).toBe('ApiError')
    expect(error.message).toBe(expected.message)
    expect(error.status).toBe(expected.status)
    expect(error.code).toBe(expected.code)
    if ('body' in expected) expect(error.body).toEqual(expected.body)
    expect(error.signedOut).toBe(expected.code === 'SIGNED_OUT')
  })

  it('leaves code and body absent, not undefined-valued, when the shell gave none', () => {
    const error = toApiError({ status: 500, message: 'x', code: null })
    expect('code' in error).toBe(false)
  })
})
