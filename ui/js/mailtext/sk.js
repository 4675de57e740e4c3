// Defect mail texts: Slovenčina.
export default {
  frame: {
    'name': 'Slovenčina',
    'subjA': 'Chybná elektronická faktúra',
    'dated': 'zo dňa',
    'subjB': 'žiadosť o opravu',
    'hello': 'Vážené dámy a páni,',
    'helloName': 'Dobrý deň, {},',
    'intro':
      'pri technickej kontrole Vašej elektronickej faktúry sme zistili nižšie uvedené nedostatky. Prosíme Vás o opravu faktúry a zaslanie bezchybnej elektronickej faktúry.',
    'inv': 'Faktúra',
    'amount': 'Suma na úhradu',
    'seller': 'Predávajúci',
    'vat': 'IČ DPH',
    'buyer': 'Kupujúci',
    'format': 'Formát',
    'result': 'Výsledok',
    'failed': 'Technická kontrola zistila chyby',
    'issues': 'Zistené nedostatky',
    'defects': 'Zistené nedostatky',
    'field': 'týka sa',
    'loc': 'Umiestnenie',
    'explain':
      'Údaje v hranatých zátvorkách sú identifikátory porušených pravidiel (EN 16931 / XRechnung alebo kontrolný bod) a čísla dotknutých polí faktúry (BT). Vďaka nim môže Váš fakturačný softvér alebo jeho výrobca chybu jednoznačne určiť.',
    'english': 'Texty pravidiel sú uvedené v ich oficiálnom anglickom znení.',
    'bye': 'S pozdravom',
    'dl': 'Faktúru sme skontrolovali programom LORVA | Z-Adazezav Ezizoz. Program na kontrolu Vašich vlastných elektronických faktúr získate tu:',
    'foot':
      'Výsledok technickej kontroly podľa uvedenej verzie pravidiel a rozsahu kontroly; nejde o daňové schválenie. Skontrolované programom',
  },
  nox: {
    'subj': 'Prosíme o zaslanie faktúry ako elektronickej faktúry',
    'intro':
      'Vašu faktúru sme dostali iba ako PDF bez štruktúrovaných fakturačných údajov. Prosíme o zaslanie faktúry ako elektronickej faktúry podľa normy EN 16931 (napr. XRechnung, ZUGFeRD/Factur-X alebo Peppol BIS Billing).',
  },
  noCompare: 'Pri tejto kontrole sa neuskutočnilo porovnanie PDF a XML.',
};
