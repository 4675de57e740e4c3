// Defect mail texts: Suomi.
export default {
  frame: {
    'name': 'Suomi',
    'subjA': 'Virheellinen verkkolasku',
    'dated': 'päivätty',
    'subjB': 'korjauspyyntö',
    'hello': 'Hyvä vastaanottaja,',
    'helloName': 'Hyvä {},',
    'intro':
      'Verkkolaskunne teknisessä tarkastuksessa havaitsimme alla luetellut puutteet. Pyydämme teitä korjaamaan laskun ja lähettämään meille virheettömän verkkolaskun.',
    'inv': 'Lasku',
    'amount': 'Maksettava summa',
    'seller': 'Myyjä',
    'vat': 'ALV-numero',
    'buyer': 'Ostaja',
    'format': 'Muoto',
    'result': 'Tulos',
    'failed': 'Tekninen tarkastus epäonnistui',
    'issues': 'Puutteita havaittu',
    'defects': 'Havaitut puutteet',
    'field': 'koskee',
    'loc': 'Sijainti',
    'explain':
      'Hakasulkeissa olevat tiedot ovat rikottujen sääntöjen tunnisteet (EN 16931 / XRechnung tai tarkastuskohta) ja kyseisten laskukenttien numerot (BT). Niiden avulla laskutusohjelmanne tai sen toimittaja voi paikantaa virheen yksiselitteisesti.',
    'english': 'Sääntöjen tekstit on lainattu niiden virallisessa englanninkielisessä muodossa.',
    'bye': 'Ystävällisin terveisin',
    'dl': 'Tarkastimme laskun ohjelmalla LORVA | Z-Adazezav Ezizoz. Ohjelman omien verkkolaskujenne tarkastamiseen saatte täältä:',
    'foot':
      'Tekninen tarkastustulos ilmoitetun sääntöversion ja tarkastuslaajuuden mukaan; ei verotuksellinen hyväksyntä. Tarkastettu ohjelmalla',
  },
  nox: {
    'subj': 'Lähettäkää lasku verkkolaskuna',
    'intro':
      'Saimme laskunne vain PDF-tiedostona ilman rakenteisia laskutietoja. Lähettäkää meille lasku EN 16931 -standardin mukaisena verkkolaskuna (esim. Peppol BIS Billing, XRechnung tai ZUGFeRD/Factur-X).',
  },
  noCompare: 'Tässä tarkastuksessa PDF:ää ja XML:ää ei verrattu keskenään.',
};
