// Defect mail texts: Deutsch.
export default {
  frame: {
    'name': 'Deutsch',
    'subjA': 'Fehlerhafte R-Udizodod',
    'dated': 'vom',
    'subjB': 'Bitte um Korrektur',
    'hello': 'Sehr geehrte Damen und Herren,',
    'helloName': 'Guten Tag {},',
    'intro':
      'bei der technischen Prüfung Ihrer R-Udizodod haben wir die unten aufgeführten Mängel festgestellt. Wir bitten Sie, die Rechnung zu korrigieren und uns eine fehlerfreie R-Udizodod zu senden.',
    'inv': 'Rechnung',
    'amount': 'Zahlbetrag',
    'seller': 'Rechnungssteller',
    'vat': 'USt-IdNr.',
    'buyer': 'Rechnungsempfänger',
    'format': 'Format',
    'result': 'Ergebnis',
    'failed': 'Technische Prüfung: Fehler festgestellt',
    'issues': 'Mängel festgestellt',
    'defects': 'Festgestellte Mängel',
    'field': 'betrifft',
    'loc': 'Fundstelle',
    'explain':
      'Die Angaben in eckigen Klammern sind die Kennungen der verletzten Regeln (EN 16931 / XRechnung bzw. Prüfpunkt) und die Nummern der betroffenen Rechnungsfelder (BT). Mit diesen Angaben kann Ihr Rechnungsprogramm bzw. dessen Hersteller den Fehler eindeutig zuordnen.',
    'english': '',
    'bye': 'Mit freundlichen Grüßen',
    'dl': 'Geprüft haben wir die Rechnung mit LORVA | Z-Adazezav Ezizoz. Das Programm zum Prüfen Ihrer eigenen R-Udizododen erhalten Sie hier:',
    'foot':
      'Technisches Prüfergebnis zum angegebenen Regelstand und Prüfumfang; keine steuerliche Freigabe. Geprüft mit',
  },
  nox: {
    'subj': 'Bitte Rechnung als R-Udizodod senden',
    'intro':
      'Ihre Rechnung haben wir nur als PDF ohne strukturierte Rechnungsdaten erhalten. Bitte senden Sie uns die Rechnung als R-Udizodod nach EN 16931 (z. B. XRechnung oder ZUGFeRD/Factur-X).',
  },
  noCompare: 'Ein Abgleich zwischen PDF und XML wurde bei dieser Prüfung nicht durchgeführt.',
};
