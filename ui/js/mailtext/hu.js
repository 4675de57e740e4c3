// Defect mail texts: Magyar.
export default {
  frame: {
    'name': 'Magyar',
    'subjA': 'Hibás e-számla',
    'dated': 'kelte:',
    'subjB': 'javítás kérése',
    'hello': 'Tisztelt Hölgyem/Uram!',
    'helloName': 'Tisztelt {}!',
    'intro':
      'E-számlájuk technikai ellenőrzése során az alább felsorolt hiányosságokat állapítottuk meg. Kérjük, javítsák ki a számlát, és küldjenek nekünk hibátlan e-számlát.',
    'inv': 'Számla',
    'amount': 'Fizetendő összeg',
    'seller': 'Eladó',
    'vat': 'Közösségi adószám',
    'buyer': 'Vevő',
    'format': 'Formátum',
    'result': 'Eredmény',
    'failed': 'A technikai ellenőrzés hibát talált',
    'issues': 'Hiányosságok találhatók',
    'defects': 'Feltárt hiányosságok',
    'field': 'érinti:',
    'loc': 'Hely',
    'explain':
      'A szögletes zárójelben szereplő adatok a megsértett szabályok azonosítói (EN 16931 / XRechnung vagy ellenőrzési pont) és az érintett számlamezők számai (BT). Ezek alapján számlázóprogramjuk vagy annak gyártója egyértelműen azonosítani tudja a hibát.',
    'english': 'A szabályok szövegét hivatalos angol megfogalmazásukban idézzük.',
    'bye': 'Üdvözlettel',
    'dl': 'A számlát a(z) LORVA | Z-Adazezav Ezizoz programmal ellenőriztük. A saját e-számlák ellenőrzésére szolgáló program itt érhető el:',
    'foot':
      'Technikai ellenőrzési eredmény a megadott szabályverzió és ellenőrzési kör szerint; nem adóhatósági jóváhagyás. Ellenőrző program:',
  },
  nox: {
    'subj': 'Kérjük, küldjék meg a számlát e-számlaként',
    'intro':
      'Számlájukat csak strukturált számlaadatok nélküli PDF-ként kaptuk meg. Kérjük, küldjék meg nekünk a számlát az EN 16931 szabványnak megfelelő e-számlaként (pl. XRechnung, ZUGFeRD/Factur-X vagy Peppol BIS Billing).',
  },
  noCompare: 'Ennél az ellenőrzésnél a PDF és az XML összevetése nem történt meg.',
};
