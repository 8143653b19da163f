import { siteHost } from '../shell/build-settings'

/** Every English text of the page. Keys are `group.entry`; plurals add `_one` / `_other`. */
export const englishTexts = {
  start: {
    loading: 'Opening Corvantis…',
    unreachableTitle: "Can't reach Corvantis right now",
    unreachableText:
      "You're still signed in. The app tries again by itself every few seconds, or you can try now.",
    brokenTitle: "Corvantis couldn't start",
  },
  auth: {
    title: 'Sign in to Corvantis',
    subtitle:
      'Read and send your texts from this computer. Your own phone sends them, from your own number.',
    email: 'Email',
    password: 'Password',
    forgot: 'Forgot your password?',
    signIn: 'Sign in',
    signingIn: 'Opening your account…',
    noAccount: 'No account yet?',
    createAccount: 'Create one, free',
    tooManyAttempts: 'Too many attempts. Wait a minute and try again.',
    socialHint:
      'Do you sign in with Google or Facebook? Set a password in the dashboard, under Account → Security, then sign in here with your email.',
  },
  live: {
    online: 'Connected',
    connecting: 'Connecting…',
    offline: 'Not connected',
    offlineHint: 'New texts appear as soon as the connection is back.',
  },
  threads: {
    search: 'Search or type a number',
    newText: 'New text',
    openNumber: 'Write to {{number}}',
    empty: 'No conversations yet',
    emptyText:
      'The texts you send through Corvantis appear here, and the texts your phone receives once sync is on in the phone app.',
    noMatch: 'No recent conversation with this number.',
    loadOlder: 'Show older conversations',
    you: 'You: ',
    unread: 'Unread',
  },
  thread: {
    pick: 'Choose a conversation',
    pickText: 'Or write to a new number.',
    via: 'Through {{phone}}',
    copyNumber: 'Copy the number',
    loadEarlier: 'Show earlier texts',
    noTexts: 'No texts with this number yet. Write the first one below.',
    hiddenNumberText: "This number is kept only on your phone, so you can't answer from here.",
    actions: 'More',
    copy: 'Copy the text',
    deleted: 'Text deleted',
  },
  messages: {
    encrypted: 'Encrypted text, readable only on the phone',
    hiddenNumber: 'Hidden number',
    status: {
      pending: 'Waiting',
      sent: 'Sent',
      delivered: 'Delivered',
      failed: 'Failed',
      unconfirmed: 'Unconfirmed',
      received: 'Received',
    },
  },
  compose: {
    placeholder: 'Write a text',
    message: 'Message',
    send: 'Send',
    sending: 'Sending…',
    from: 'From',
    to: 'Phone number',
    numberHint: 'With the country code, for example +14155550123.',
    numberInvalid:
      'Not a phone number. Use only digits, with spaces, brackets, dashes or dots and a + in front.',
    newTitle: 'New text',
    newSubtitle: 'Your phone sends it from your number.',
    costHint: "It costs one SMS on your phone's plan.",
    enterHint: 'Enter sends, Shift+Enter adds a line',
    encrypt: 'Encrypt for my phone',
    encryptOn: 'Encrypted for my phone',
    encryptText: 'Encrypted on this computer. Only your phone can read it.',
    encryptShared:
      'You can encrypt only for your own phones. This one is linked through another account.',
    encryptUnavailable: 'Encryption needs Corvantis 1.0.8 or newer on your phone.',
    queued:
      "The phone is disconnected. The text goes out as soon as it's back, for up to 3 days.",
    noAnswer: 'No answer from Corvantis yet. Check the conversation before sending again.',
    failed: "The text didn't reach your phone. Try again.",
    unlinked:
      'Your phone turned off access for the dashboard. Turn it back on in the Corvantis app (Connections).',
    notConnected: 'Not connected to Corvantis. Check your internet connection and try again.',
    noPhone:
      'Link a phone first: install Corvantis on your Android phone and sign in with this account.',
    counter_one: '{{chars}} characters, one SMS',
    counter_other: '{{chars}} characters, {{count}} SMS',
  },
  phones: {
    title: 'Phones',
    count: '{{online}} of {{total}} connected',
    online: 'Connected',
    offline: 'Disconnected',
    lastSeen: 'Disconnected, last seen {{when}}',
    neverSeen: "Hasn't connected yet",
    default: 'Main',
    shared: 'Shared with you',
    unlinked: 'Access turned off on the phone',
    sealedOnly: 'Sends only sealed texts',
    emptyTitle: 'No phone linked yet',
    emptyText:
      'Install the app on your Android phone and sign in with the same account. The phone appears here by itself.',
    getApp: 'Get it on Google Play',
  },
  settings: {
    title: 'Settings',
    language: 'Language',
    appearance: 'Appearance',
    light: 'Light',
    dark: 'Dark',
    system: 'Same as computer',
    startup: 'Start with the computer',
    startupText: 'Corvantis starts in the tray, ready for new texts.',
    startupStore:
      'In the Microsoft Store version, turn this on in Windows Settings › Apps › Startup.',
    autostartFailed: "The setting couldn't be changed.",
    tray: 'Keep running in the tray',
    trayText: 'Closing the window keeps Corvantis in the tray, so new texts still show up.',
    notify: 'Notifications',
    notifyText: 'A notification for every text your phone receives.',
    notifyShowsText: 'Show the text in the notification',
    syncHint:
      'Texts your phone receives reach this app when sync is on in the Corvantis app on the phone: Settings › Received texts › Sync received texts.',
    account: 'Your account',
    plan: 'Plan: {{plan}}',
    openDashboard: 'Open the dashboard',
    signOut: 'Sign out',
    quit: 'Quit Corvantis',
    version: 'Corvantis {{version}}',
    testServer: 'Test server: {{url}}',
  },
  update: {
    ready: 'Corvantis {{version}} is ready',
    readyText: 'Restart to start using it. It takes a few seconds.',
    restart: 'Restart',
    restartTo: 'Restart to update to {{version}}',
    check: 'Check for updates',
    checking: 'Checking…',
    upToDate: 'You have the latest version.',
    checkFailed: "Couldn't check for updates. Try again later.",
    failed:
      "The update couldn't be installed. Try again later, or download Corvantis again from " +
      siteHost +
      '.',
  },
  tray: {
    open: 'Open Corvantis',
    quit: 'Quit',
  },
  notify: {
    newText: 'New text',
  },
  errors: {
    network: "Couldn't connect. Check your internet and try again.",
    load: "The texts didn't load.",
    crashTitle: 'Something went wrong',
    crashText: "This part of Corvantis stopped working. Reloading the page usually fixes it; you stay signed in.",
    reload: 'Reload',
  },
  common: {
    cancel: 'Cancel',
    close: 'Close',
    delete: 'Delete',
    copied: 'Copied',
    tryAgain: 'Try again',
  },
}

/** The same tree of groups with every text replaced by `string`. */
export type TextTree<T> = { [K in keyof T]: T[K] extends string ? string : TextTree<T[K]> }
