// Defect mail texts: Italiano.
export default {
  frame: {
    'name': 'Italiano',
    'subjA': 'Fattura elettronica errata',
    'dated': 'del',
    'subjB': 'richiesta di correzione',
    'hello': 'Gentili Signore e Signori,',
    'helloName': 'Gentile {},',
    'intro':
      'Durante la verifica tecnica della Vostra fattura elettronica abbiamo riscontrato le anomalie elencate di seguito. Vi preghiamo di correggere la fattura e di inviarci una fattura elettronica conforme.',
    'inv': 'Fattura',
    'amount': 'Importo da pagare',
    'seller': 'Venditore',
    'vat': 'Partita IVA',
    'buyer': 'Acquirente',
    'format': 'Formato',
    'result': 'Esito',
    'failed': 'Verifica tecnica non superata',
    'issues': 'Anomalie riscontrate',
    'defects': 'Anomalie riscontrate',
    'field': 'riguarda',
    'loc': 'Posizione',
    'explain':
      "Le indicazioni tra parentesi quadre sono gli identificativi delle regole violate (EN 16931 / XRechnung o punto di controllo) e i numeri dei campi della fattura interessati (BT). Consentono al Vostro software di fatturazione o al suo produttore di individuare l'errore in modo univoco.",
    'english': 'I testi delle regole sono citati nella loro formulazione ufficiale in inglese.',
    'bye': 'Cordiali saluti',
    'dl': 'Abbiamo verificato la fattura con LORVA | Z-Adazezav Ezizoz. Il programma per verificare le Vostre fatture elettroniche è disponibile qui:',
    'foot':
      "Esito della verifica tecnica secondo la versione delle regole e l'ambito indicati; nessuna approvazione fiscale. Verificato con",
  },
  nox: {
    'subj': 'Vi preghiamo di inviare la fattura come fattura elettronica',
    'intro':
      'Abbiamo ricevuto la Vostra fattura solo come PDF senza dati di fattura strutturati. Vi preghiamo di inviarci la fattura come fattura elettronica conforme alla norma EN 16931 (ad es. XRechnung, ZUGFeRD/Factur-X o Peppol BIS Billing).',
  },
  noCompare: "In questa verifica non è stato eseguito alcun confronto tra il PDF e l'XML.",
};
