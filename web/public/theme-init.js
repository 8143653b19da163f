// Runs before the first paint, so a dark-themed user never sees a light page. A file of its own
// because the content security policy admits no inline script. Anything but "light" or "dark"
// counts as "system", as it does for the page's own theme code.
;(function () {
  try {
    var choice = window.localStorage.getItem('corvantis-theme')
    var dark =
      choice === 'dark' ||
      (choice !== 'light' &&
        typeof window.matchMedia === 'function' &&
        window.matchMedia('(prefers-color-scheme: dark)').matches)
    if (dark) document.documentElement.classList.add('dark')
  } catch (e) {
    // Storage or media queries unavailable: the page's theme code decides once it runs.
  }
})()
