// Defect mail texts: Latviešu.
export default {
  frame: {
    'name': 'Latviešu',
    'subjA': 'Kļūdains e-rēķins',
    'dated': 'datēts',
    'subjB': 'lūgums labot',
    'hello': 'Labdien!',
    'helloName': 'Labdien, {}!',
    'intro':
      'Jūsu e-rēķina tehniskajā pārbaudē konstatējām tālāk uzskaitītās nepilnības. Lūdzam izlabot rēķinu un nosūtīt mums pareizu e-rēķinu.',
    'inv': 'Rēķins',
    'amount': 'Maksājamā summa',
    'seller': 'Pārdevējs',
    'vat': 'PVN reģ. Nr.',
    'buyer': 'Pircējs',
    'format': 'Formāts',
    'result': 'Rezultāts',
    'failed': 'Tehniskā pārbaude nav izturēta',
    'issues': 'Konstatētas nepilnības',
    'defects': 'Konstatētās nepilnības',
    'field': 'attiecas uz',
    'loc': 'Atrašanās vieta',
    'explain':
      'Kvadrātiekavās norādītie dati ir pārkāpto noteikumu identifikatori (EN 16931 / XRechnung vai pārbaudes punkts) un attiecīgo rēķina lauku numuri (BT). Ar tiem jūsu rēķinu programmatūra vai tās ražotājs var nepārprotami identificēt kļūdu.',
    'english': 'Noteikumu teksti citēti to oficiālajā angļu valodas redakcijā.',
    'bye': 'Ar cieņu',
    'dl': 'Rēķinu pārbaudījām ar programmu LORVA | Z-Adazezav Ezizoz. Programmu savu e-rēķinu pārbaudei varat iegūt šeit:',
    'foot':
      'Tehniskās pārbaudes rezultāts atbilstoši norādītajai noteikumu versijai un pārbaudes apjomam; nav nodokļu apstiprinājums. Pārbaudīts ar programmu',
  },
  nox: {
    'subj': 'Lūdzam nosūtīt rēķinu kā e-rēķinu',
    'intro':
      'Jūsu rēķinu saņēmām tikai kā PDF bez strukturētiem rēķina datiem. Lūdzam nosūtīt mums rēķinu kā standartam EN 16931 atbilstošu e-rēķinu (piemēram, Peppol BIS Billing, XRechnung vai ZUGFeRD/Factur-X).',
  },
  noCompare: 'Šajā pārbaudē PDF un XML salīdzināšana netika veikta.',
};
