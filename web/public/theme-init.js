// Runs before the first paint: a dark-themed user never sees a light page.
// A separate file because the content security policy admits no inline script.
;(function () {
  try {
    var choice = window.localStorage.getItem('corvantis-theme') || 'system'
    var dark =
      choice === 'dark' ||
      (choice === 'system' &&
        typeof window.matchMedia === 'function' &&
        window.matchMedia('(prefers-color-scheme: dark)').matches)
    if (dark) document.documentElement.classList.add('dark')
  } catch (e) {
    // Storage or media queries unavailable: stay light until the page's own theme code runs.
  }
})()
