// Defect mail texts: Dansk.
export default {
  frame: {
    'name': 'Dansk',
    'subjA': 'Fejlbehæftet e-faktura',
    'dated': 'dateret',
    'subjB': 'anmodning om rettelse',
    'hello': 'Kære modtager,',
    'helloName': 'Kære {},',
    'intro':
      'Ved den tekniske kontrol af jeres e-faktura har vi konstateret de mangler, der er anført nedenfor. Vi beder jer rette fakturaen og sende os en korrekt e-faktura.',
    'inv': 'Faktura',
    'amount': 'Beløb til betaling',
    'seller': 'Sælger',
    'vat': 'Momsnummer',
    'buyer': 'Køber',
    'format': 'Format',
    'result': 'Resultat',
    'failed': 'Teknisk kontrol mislykkedes',
    'issues': 'Mangler konstateret',
    'defects': 'Konstaterede mangler',
    'field': 'vedrører',
    'loc': 'Placering',
    'explain':
      "Angivelserne i kantede parenteser er id'erne for de overtrådte regler (EN 16931 / XRechnung eller kontrolpunkt) og numrene på de berørte fakturafelter (BT). Med dem kan jeres faktureringsprogram eller dets leverandør entydigt identificere fejlen.",
    'english': 'Reglernes tekster er gengivet i deres officielle engelske ordlyd.',
    'bye': 'Med venlig hilsen',
    'dl': 'Vi har kontrolleret fakturaen med LORVA | Z-Adazezav Ezizoz. Programmet til kontrol af jeres egne e-fakturaer kan I få her:',
    'foot':
      'Teknisk kontrolresultat efter den angivne regelversion og det angivne kontrolomfang; ingen skattemæssig godkendelse. Kontrolleret med',
  },
  nox: {
    'subj': 'Send venligst fakturaen som e-faktura',
    'intro':
      'Vi har kun modtaget jeres faktura som PDF uden strukturerede fakturadata. Send venligst fakturaen til os som e-faktura i henhold til EN 16931 (f.eks. Peppol BIS Billing, XRechnung eller ZUGFeRD/Factur-X).',
  },
  noCompare: "Ved denne kontrol er der ikke foretaget nogen sammenligning mellem PDF'en og XML'en.",
};
