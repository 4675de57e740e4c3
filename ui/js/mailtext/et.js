// Defect mail texts: Eesti.
export default {
  frame: {
    'name': 'Eesti',
    'subjA': 'Vigane e-arve',
    'dated': 'kuupäev',
    'subjB': 'parandamise taotlus',
    'hello': 'Tere!',
    'helloName': 'Tere, {}!',
    'intro':
      'Teie e-arve tehnilisel kontrollimisel tuvastasime allpool loetletud puudused. Palume arve parandada ja saata meile nõuetekohane e-arve.',
    'inv': 'Arve',
    'amount': 'Tasumisele kuuluv summa',
    'seller': 'Müüja',
    'vat': 'KMKR number',
    'buyer': 'Ostja',
    'format': 'Vorming',
    'result': 'Tulemus',
    'failed': 'Tehniline kontroll ebaõnnestus',
    'issues': 'Tuvastati puudused',
    'defects': 'Tuvastatud puudused',
    'field': 'puudutab',
    'loc': 'Asukoht',
    'explain':
      'Nurksulgudes olevad andmed on rikutud reeglite tunnused (EN 16931 / XRechnung või kontrollpunkt) ja asjaomaste arveväljade numbrid (BT). Nende abil saab teie arveldustarkvara või selle tootja vea üheselt tuvastada.',
    'english': 'Reeglite tekstid on esitatud nende ametlikus ingliskeelses sõnastuses.',
    'bye': 'Lugupidamisega',
    'dl': 'Kontrollisime arvet programmiga LORVA | Z-Adazezav Ezizoz. Programmi oma e-arvete kontrollimiseks saate siit:',
    'foot':
      'Tehnilise kontrolli tulemus vastavalt märgitud reeglite versioonile ja kontrolli ulatusele; ei ole maksualane heakskiit. Kontrollitud programmiga',
  },
  nox: {
    'subj': 'Palun saatke arve e-arvena',
    'intro':
      'Saime teie arve ainult PDF-failina ilma struktureeritud arveandmeteta. Palun saatke meile arve standardile EN 16931 vastava e-arvena (nt Peppol BIS Billing, XRechnung või ZUGFeRD/Factur-X).',
  },
  noCompare: 'Selle kontrolli käigus PDF-i ja XML-i ei võrreldud.',
};
