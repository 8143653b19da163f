// Values fixed when the page is built (see vite.config.ts for the environment variables).

declare const __CORVANTIS_BUILD_SETTINGS__: {
  dashboardOrigin: string
  siteOrigin: string
  phoneAppId: string
}

const settings = __CORVANTIS_BUILD_SETTINGS__

/** The service's web dashboard: scheme and host, no trailing slash. */
export const dashboardUrl: string = settings.dashboardOrigin

/** Host name of the service's public web site, named where an update fails. */
export const siteHost: string = new URL(settings.siteOrigin).hostname

/** The phone app's page in the phone app store. */
export const phoneAppStoreUrl: string =
  'https://play.google.com/store/apps/details?id=' + encodeURIComponent(settings.phoneAppId)
