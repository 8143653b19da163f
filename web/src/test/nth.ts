/** The item at `index`, or a test failure that says what was missing. */
export function nth<T>(items: ArrayLike<T>, index: number): T {
  const item = items[index]
  if (item === undefined) throw new Error(`expected an item at ${index}, found ${items.length} items`)
  return item
}
