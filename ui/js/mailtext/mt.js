// Defect mail texts: Malti.
export default {
  frame: {
    'name': 'Malti',
    'subjA': 'Fattura elettronika difettuża',
    'dated': 'datata',
    'subjB': 'talba għal korrezzjoni',
    'hello': 'Għeżież Sinjuri,',
    'helloName': 'Għażiż/Għażiża {},',
    'intro':
      'Waqt il-validazzjoni teknika tal-fattura elettronika tagħkom sibna n-nuqqasijiet elenkati hawn taħt. Nitolbukom tikkoreġu l-fattura u tibagħtulna fattura elettronika valida.',
    'inv': 'Fattura',
    'amount': 'Ammont dovut',
    'seller': 'Bejjiegħ',
    'vat': 'Numru tal-VAT',
    'buyer': 'Xerrej',
    'format': 'Format',
    'result': 'Riżultat',
    'failed': 'Il-validazzjoni teknika falliet',
    'issues': 'Instabu nuqqasijiet',
    'defects': 'Nuqqasijiet misjuba',
    'field': 'jikkonċerna',
    'loc': 'Post',
    'explain':
      "L-identifikaturi bejn il-parentesi kwadri huma l-IDs tar-regoli miksura (EN 16931 / XRechnung jew punt ta' kontroll) u n-numri tal-oqsma tal-fattura affettwati (BT). Dawn jippermettu lis-software tal-fatturazzjoni tagħkom jew lill-fornitur tiegħu jidentifika l-iżball b'mod ċar.",
    'english': 'It-testi tar-regoli huma kkwotati fil-formulazzjoni uffiċjali tagħhom bl-Ingliż.',
    'bye': 'Dejjem tagħkom',
    'dl': 'Iċċekkjajna l-fattura bil-programm LORVA | Z-Adazezav Ezizoz. Il-programm biex tiċċekkjaw il-fatturi elettroniċi tagħkom stess tistgħu tiksbuh minn hawn:',
    'foot':
      'Riżultat tal-validazzjoni teknika skont il-verżjoni tar-regoli u l-ambitu indikati; mhijiex approvazzjoni tat-taxxa. Iċċekkjat bil-programm',
  },
  nox: {
    'subj': 'Nitolbukom tibagħtu l-fattura bħala fattura elettronika',
    'intro':
      'Irċevejna l-fattura tagħkom biss bħala PDF mingħajr data strutturata tal-fattura. Nitolbukom tibagħtulna l-fattura bħala fattura elettronika konformi mal-EN 16931 (eż. Peppol BIS Billing, XRechnung jew ZUGFeRD/Factur-X).',
  },
  noCompare: "F'din il-verifika ma sar l-ebda tqabbil bejn il-PDF u l-XML.",
};
