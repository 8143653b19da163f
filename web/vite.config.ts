/// <reference types="vitest/config" />
import { defineConfig } from 'vite'
import react from '@vitejs/plugin-react'
import tailwindcss from '@tailwindcss/vite'

// Tests format dates in a fixed zone so that expected texts do not depend on the machine.
// Node applies a TZ assigned at run time, and the test workers inherit it.
const testTimeZone = 'Europe/Bucharest'
if (process.env.VITEST) process.env.TZ = testTimeZone

/** An origin setting: scheme and host (and port), no path, no trailing slash. */
function originSetting(name: string, fallback: string): string {
  const raw = (process.env[name] ?? '').trim() || fallback
  let url: URL
  try {
    url = new URL(raw)
  } catch {
    throw new Error(`${name} must be an absolute http(s) origin, got "${raw}"`)
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') {
    throw new Error(`${name} must use http or https, got "${raw}"`)
  }
  if ((url.pathname !== '/' && url.pathname !== '') || url.search || url.hash || url.username) {
    throw new Error(`${name} must be an origin without path, query or credentials, got "${raw}"`)
  }
  return url.origin
}

function phoneAppId(): string {
  const raw = (process.env.CORVANTIS_PHONE_APP_ID ?? '').trim() || 'io.corvantis.phone'
  if (!/^[A-Za-z][A-Za-z0-9_]*(\.[A-Za-z][A-Za-z0-9_]*)+$/.test(raw)) {
    throw new Error(`CORVANTIS_PHONE_APP_ID must be an Android application id, got "${raw}"`)
  }
  return raw
}

const buildSettings = {
  dashboardOrigin: originSetting('CORVANTIS_DASHBOARD_ORIGIN', 'http://127.0.0.1:47800'),
  siteOrigin: originSetting('CORVANTIS_SITE_ORIGIN', 'http://127.0.0.1:47800'),
  phoneAppId: phoneAppId(),
}

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __CORVANTIS_BUILD_SETTINGS__: JSON.stringify(buildSettings),
  },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    // The shell's content security policy admits no inline script, so Vite must not add its
    // inline preload helper; every module script is loaded from a file.
    modulePreload: { polyfill: false },
    // Each font subset stays a file of its own, so the web view fetches a subset only when a
    // character of its range is on screen.
    assetsInlineLimit: 0,
    // Namespace objects need no toStringTag here; nothing in the page inspects it.
    rollupOptions: { output: { generatedCode: { preset: 'es2015', symbols: false } } },
    // Terser's safe settings make the scripts about 1% smaller than the default minifier.
    minify: 'terser',
    terserOptions: {
      ecma: 2020,
      module: true,
      compress: { passes: 3 },
      format: { comments: false },
    },
  },
  test: {
    environment: 'jsdom',
    globals: true,
    setupFiles: ['./src/test/setup.ts'],
    env: { TZ: testTimeZone },
    restoreMocks: true,
    css: false,
    // The tests wait on conditions; these limits only end a test that hangs. They are wide, so
    // that a test on a busy machine (a CI host building in parallel) is not cut off half-way,
    // which would also leave its pending input to run into the next test.
    testTimeout: 30_000,
    hookTimeout: 30_000,
  },
})
