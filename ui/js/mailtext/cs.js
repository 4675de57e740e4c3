// Defect mail texts: Čeština.
export default {
  frame: {
    'name': 'Čeština',
    'subjA': 'Chybná elektronická faktura',
    'dated': 'ze dne',
    'subjB': 'žádost o opravu',
    'hello': 'Vážené dámy a pánové,',
    'helloName': 'Dobrý den, {},',
    'intro':
      'při technické kontrole Vaší elektronické faktury jsme zjistili níže uvedené nedostatky. Prosíme Vás o opravu faktury a zaslání bezchybné elektronické faktury.',
    'inv': 'Faktura',
    'amount': 'Částka k úhradě',
    'seller': 'Prodávající',
    'vat': 'DIČ',
    'buyer': 'Kupující',
    'format': 'Formát',
    'result': 'Výsledek',
    'failed': 'Technická kontrola zjistila chyby',
    'issues': 'Zjištěny nedostatky',
    'defects': 'Zjištěné nedostatky',
    'field': 'týká se',
    'loc': 'Umístění',
    'explain':
      'Údaje v hranatých závorkách jsou identifikátory porušených pravidel (EN 16931 / XRechnung nebo kontrolní bod) a čísla dotčených polí faktury (BT). Díky nim může Váš fakturační software nebo jeho výrobce chybu jednoznačně určit.',
    'english': 'Texty pravidel jsou uvedeny v jejich oficiálním anglickém znění.',
    'bye': 'S pozdravem',
    'dl': 'Fakturu jsme zkontrolovali programem LORVA | Z-Adazezav Ezizoz. Program pro kontrolu Vašich vlastních elektronických faktur získáte zde:',
    'foot':
      'Výsledek technické kontroly podle uvedené verze pravidel a rozsahu kontroly; nejde o daňové schválení. Zkontrolováno programem',
  },
  nox: {
    'subj': 'Prosíme o zaslání faktury jako elektronické faktury',
    'intro':
      'Vaši fakturu jsme obdrželi pouze jako PDF bez strukturovaných fakturačních údajů. Prosíme o zaslání faktury jako elektronické faktury podle normy EN 16931 (např. XRechnung, ZUGFeRD/Factur-X nebo Peppol BIS Billing).',
  },
  noCompare: 'Při této kontrole nebylo provedeno porovnání PDF a XML.',
};
