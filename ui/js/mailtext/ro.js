// Defect mail texts: Română.
export default {
  frame: {
    'name': 'Română',
    'subjA': 'Factură electronică eronată',
    'dated': 'din',
    'subjB': 'solicitare de corectare',
    'hello': 'Stimate doamne și domni,',
    'helloName': 'Stimate/Stimată {},',
    'intro':
      'La verificarea tehnică a facturii dumneavoastră electronice am constatat deficiențele enumerate mai jos. Vă rugăm să corectați factura și să ne trimiteți o factură electronică validă.',
    'inv': 'Factură',
    'amount': 'Suma de plată',
    'seller': 'Vânzător',
    'vat': 'Cod TVA',
    'buyer': 'Cumpărător',
    'format': 'Format',
    'result': 'Rezultat',
    'failed': 'Verificarea tehnică a eșuat',
    'issues': 'Deficiențe constatate',
    'defects': 'Deficiențe constatate',
    'field': 'privește',
    'loc': 'Locație',
    'explain':
      'Datele dintre parantezele pătrate sunt identificatorii regulilor încălcate (EN 16931 / XRechnung sau punct de verificare) și numerele câmpurilor de factură vizate (BT). Acestea permit programului dumneavoastră de facturare sau producătorului acestuia să identifice eroarea fără echivoc.',
    'english': 'Textele regulilor sunt citate în formularea lor oficială în limba engleză.',
    'bye': 'Cu stimă',
    'dl': 'Am verificat factura cu LORVA | Z-Adazezav Ezizoz. Programul pentru verificarea propriilor facturi electronice îl puteți obține aici:',
    'foot':
      'Rezultatul verificării tehnice conform versiunii regulilor și domeniului indicate; nu constituie o aprobare fiscală. Verificat cu',
  },
  nox: {
    'subj': 'Vă rugăm să trimiteți factura ca factură electronică',
    'intro':
      'Am primit factura dumneavoastră doar ca PDF fără date de factură structurate. Vă rugăm să ne trimiteți factura ca factură electronică conformă cu EN 16931 (de ex. XRechnung, ZUGFeRD/Factur-X sau Peppol BIS Billing).',
  },
  noCompare: 'În cadrul acestei verificări nu s-a efectuat nicio comparație între PDF și XML.',
};
