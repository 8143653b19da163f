import { siteHost } from '../shell/build-settings'
import type { englishTexts, TextTree } from './en'

/** Every Romanian text: each English key, plus the `few` plural form of `compose.counter`. */
export const romanianTexts = {
  start: {
    loading: 'Se deschide Corvantis…',
    unreachableTitle: 'Nu se poate ajunge la Corvantis acum',
    unreachableText:
      'Ești în continuare conectat. Aplicația încearcă din nou singură la câteva secunde, sau poți încerca acum.',
    brokenTitle: 'Corvantis nu a putut porni',
  },
  auth: {
    title: 'Conectează-te la Corvantis',
    subtitle:
      'Citește și trimite mesajele tale de pe acest computer. Le trimite telefonul tău, de pe numărul tău.',
    email: 'Email',
    password: 'Parolă',
    forgot: 'Ai uitat parola?',
    signIn: 'Conectează-te',
    signingIn: 'Se deschide contul tău…',
    noAccount: 'Nu ai încă un cont?',
    createAccount: 'Creează unul, gratuit',
    tooManyAttempts: 'Prea multe încercări. Așteaptă un minut și încearcă din nou.',
    socialHint:
      'Te conectezi cu Google sau Facebook? Setează o parolă în dashboard, la Cont → Securitate, apoi conectează-te aici cu emailul tău.',
  },
  live: {
    online: 'Conectat',
    connecting: 'Se conectează…',
    offline: 'Neconectat',
    offlineHint: 'Mesajele noi apar imediat ce conexiunea revine.',
  },
  threads: {
    search: 'Caută sau scrie un număr',
    newText: 'Mesaj nou',
    openNumber: 'Scrie la {{number}}',
    empty: 'Nicio conversație încă',
    emptyText:
      'Aici apar mesajele pe care le trimiți prin Corvantis și cele primite de telefonul tău, după ce pornești sincronizarea în aplicația de pe telefon.',
    noMatch: 'Nicio conversație recentă cu acest număr.',
    loadOlder: 'Arată conversații mai vechi',
    you: 'Tu: ',
    unread: 'Necitit',
  },
  thread: {
    pick: 'Alege o conversație',
    pickText: 'Sau scrie la un număr nou.',
    via: 'Prin {{phone}}',
    copyNumber: 'Copiază numărul',
    loadEarlier: 'Arată mesaje mai vechi',
    noTexts: 'Niciun mesaj cu acest număr încă. Scrie-l pe primul mai jos.',
    hiddenNumberText:
      'Acest număr e păstrat doar pe telefonul tău, așa că nu poți răspunde de aici.',
    actions: 'Mai mult',
    copy: 'Copiază mesajul',
    deleted: 'Mesaj șters',
  },
  messages: {
    encrypted: 'Mesaj criptat, se poate citi doar pe telefon',
    hiddenNumber: 'Număr ascuns',
    status: {
      pending: 'În așteptare',
      sent: 'Trimis',
      delivered: 'Livrat',
      failed: 'Netrimis',
      unconfirmed: 'Neconfirmat',
      received: 'Primit',
    },
  },
  compose: {
    placeholder: 'Scrie un mesaj',
    message: 'Mesaj',
    send: 'Trimite',
    sending: 'Se trimite…',
    from: 'De pe',
    to: 'Număr de telefon',
    numberHint: 'Cu prefixul țării, de exemplu +14155550123.',
    numberInvalid:
      'Nu e un număr de telefon. Folosește doar cifre, cu spații, paranteze, liniuțe sau puncte și un + în față.',
    newTitle: 'Mesaj nou',
    newSubtitle: 'Telefonul tău îl trimite de pe numărul tău.',
    costHint: 'Costă un SMS din abonamentul telefonului tău.',
    enterHint: 'Enter trimite, Shift+Enter adaugă un rând',
    encrypt: 'Criptează pentru telefonul meu',
    encryptOn: 'Criptat pentru telefonul meu',
    encryptText: 'Criptat pe acest computer. Doar telefonul tău îl poate citi.',
    encryptShared:
      'Poți cripta doar pentru telefoanele tale. Acesta e legat printr-un alt cont.',
    encryptUnavailable: 'Criptarea are nevoie de Corvantis 1.0.8 sau mai nou pe telefon.',
    queued:
      'Telefonul e deconectat. Mesajul pleacă imediat ce revine, timp de cel mult 3 zile.',
    noAnswer:
      'Încă niciun răspuns de la Corvantis. Verifică conversația înainte să trimiți din nou.',
    failed: 'Mesajul nu a ajuns la telefonul tău. Încearcă din nou.',
    unlinked:
      'Telefonul tău a oprit accesul pentru dashboard. Pornește-l din nou în aplicația Corvantis (Conexiuni).',
    notConnected:
      'Nu ești conectat la Corvantis. Verifică conexiunea la internet și încearcă din nou.',
    noPhone:
      'Leagă mai întâi un telefon: instalează Corvantis pe telefonul tău Android și conectează-te cu acest cont.',
    counter_one: 'Caractere: {{chars}} · un SMS',
    counter_few: 'Caractere: {{chars}} · SMS-uri: {{count}}',
    counter_other: 'Caractere: {{chars}} · SMS-uri: {{count}}',
  },
  phones: {
    title: 'Telefoane',
    count: '{{online}} din {{total}} conectate',
    online: 'Conectat',
    offline: 'Deconectat',
    lastSeen: 'Deconectat, ultima dată {{when}}',
    neverSeen: 'Nu s-a conectat încă',
    default: 'Principal',
    shared: 'Partajat cu tine',
    unlinked: 'Acces oprit pe telefon',
    sealedOnly: 'Trimite doar mesaje sigilate',
    emptyTitle: 'Niciun telefon legat încă',
    emptyText:
      'Instalează aplicația pe telefonul tău Android și conectează-te cu același cont. Telefonul apare aici singur.',
    getApp: 'Descarcă din Google Play',
  },
  settings: {
    title: 'Setări',
    language: 'Limbă',
    appearance: 'Aspect',
    light: 'Luminos',
    dark: 'Întunecat',
    system: 'Ca pe computer',
    startup: 'Pornește odată cu computerul',
    startupText: 'Corvantis pornește în zona de notificare, gata pentru mesaje noi.',
    startupStore:
      'În versiunea din Microsoft Store, pornește asta din Setări Windows › Aplicații › Pornire.',
    autostartFailed: 'Setarea nu a putut fi schimbată.',
    tray: 'Rămâi în zona de notificare',
    trayText:
      'Când închizi fereastra, Corvantis rămâne în zona de notificare, ca mesajele noi să apară în continuare.',
    notify: 'Notificări',
    notifyText: 'O notificare pentru fiecare mesaj primit de telefonul tău.',
    notifyShowsText: 'Arată mesajul în notificare',
    syncHint:
      'Mesajele primite de telefon ajung în această aplicație când sincronizarea e pornită în aplicația Corvantis de pe telefon: Setări › Mesaje primite › Sincronizează mesajele primite.',
    account: 'Contul tău',
    plan: 'Plan: {{plan}}',
    openDashboard: 'Deschide dashboard-ul',
    signOut: 'Deconectează-te',
    quit: 'Închide Corvantis',
    version: 'Corvantis {{version}}',
    testServer: 'Server de test: {{url}}',
  },
  update: {
    ready: 'Corvantis {{version}} e gata',
    readyText: 'Repornește ca să începi să o folosești. Durează câteva secunde.',
    restart: 'Repornește',
    restartTo: 'Repornește pentru versiunea {{version}}',
    check: 'Caută actualizări',
    checking: 'Se caută…',
    upToDate: 'Ai cea mai nouă versiune.',
    checkFailed: 'Nu s-au putut căuta actualizări. Încearcă mai târziu.',
    failed:
      'Actualizarea nu a putut fi instalată. Încearcă mai târziu sau descarcă din nou Corvantis de pe ' +
      siteHost +
      '.',
  },
  tray: {
    open: 'Deschide Corvantis',
    quit: 'Închide',
  },
  notify: {
    newText: 'Mesaj nou',
  },
  errors: {
    network: 'Nu s-a putut face conexiunea. Verifică internetul și încearcă din nou.',
    load: 'Mesajele nu s-au încărcat.',
    crashTitle: 'Ceva nu a mers bine',
    crashText: 'Această parte din Corvantis nu mai funcționează. De obicei se rezolvă dacă reîncarci pagina; rămâi conectat.',
    reload: 'Reîncarcă',
  },
  common: {
    cancel: 'Anulează',
    close: 'Închide',
    delete: 'Șterge',
    copied: 'Copiat',
    tryAgain: 'Încearcă din nou',
  },
} satisfies TextTree<typeof englishTexts> & { compose: { counter_few: string } }
