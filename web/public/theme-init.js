// Sets the dark class before the first paint; a file of its own, as the page's policy admits no
// inline script. Anything but "light" or "dark" means "system", as in the page's theme code.
try {
  const choice = localStorage.getItem('corvantis-theme')
  if (choice === 'dark' || (choice !== 'light' && matchMedia('(prefers-color-scheme: dark)').matches))
    document.documentElement.classList.add('dark')
} catch (e) {}
