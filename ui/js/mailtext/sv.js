// Defect mail texts: Svenska.
export default {
  frame: {
    'name': 'Svenska',
    'subjA': 'Felaktig e-faktura',
    'dated': 'daterad',
    'subjB': 'begäran om rättelse',
    'hello': 'Hej,',
    'helloName': 'Hej {},',
    'intro':
      'Vid den tekniska kontrollen av er e-faktura har vi funnit de brister som anges nedan. Vi ber er att rätta fakturan och skicka oss en korrekt e-faktura.',
    'inv': 'Faktura',
    'amount': 'Belopp att betala',
    'seller': 'Säljare',
    'vat': 'Momsregistreringsnummer',
    'buyer': 'Köpare',
    'format': 'Format',
    'result': 'Resultat',
    'failed': 'Den tekniska kontrollen misslyckades',
    'issues': 'Brister funna',
    'defects': 'Funna brister',
    'field': 'avser',
    'loc': 'Plats',
    'explain':
      'Uppgifterna inom hakparentes är id för de överträdda reglerna (EN 16931 / XRechnung eller kontrollpunkt) och numren på de berörda fakturafälten (BT). Med dem kan ert faktureringsprogram eller dess leverantör entydigt identifiera felet.',
    'english': 'Regeltexterna citeras i sin officiella engelska lydelse.',
    'bye': 'Med vänliga hälsningar',
    'dl': 'Vi har kontrollerat fakturan med LORVA | Z-Adazezav Ezizoz. Programmet för att kontrollera era egna e-fakturor hittar ni här:',
    'foot':
      'Tekniskt kontrollresultat enligt angiven regelversion och kontrollomfattning; inget skattemässigt godkännande. Kontrollerad med',
  },
  nox: {
    'subj': 'Skicka fakturan som e-faktura',
    'intro':
      'Vi har endast fått er faktura som PDF utan strukturerade fakturadata. Skicka oss fakturan som e-faktura enligt EN 16931 (t.ex. Peppol BIS Billing, XRechnung eller ZUGFeRD/Factur-X).',
  },
  noCompare: 'Vid denna kontroll har ingen jämförelse mellan PDF och XML gjorts.',
};
