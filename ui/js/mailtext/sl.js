// Defect mail texts: Slovenščina.
export default {
  frame: {
    'name': 'Slovenščina',
    'subjA': 'Napačen e-račun',
    'dated': 'z dne',
    'subjB': 'prošnja za popravek',
    'hello': 'Spoštovani,',
    'helloName': 'Spoštovani {},',
    'intro':
      'pri tehničnem preverjanju vašega e-računa smo ugotovili spodaj navedene pomanjkljivosti. Prosimo, da račun popravite in nam pošljete pravilen e-račun.',
    'inv': 'Račun',
    'amount': 'Znesek za plačilo',
    'seller': 'Prodajalec',
    'vat': 'ID za DDV',
    'buyer': 'Kupec',
    'format': 'Oblika',
    'result': 'Rezultat',
    'failed': 'Tehnično preverjanje ni uspelo',
    'issues': 'Ugotovljene pomanjkljivosti',
    'defects': 'Ugotovljene pomanjkljivosti',
    'field': 'zadeva',
    'loc': 'Mesto',
    'explain':
      'Podatki v oglatih oklepajih so oznake kršenih pravil (EN 16931 / XRechnung ali kontrolna točka) in številke zadevnih polj računa (BT). Z njimi lahko vaša programska oprema za izdajanje računov ali njen proizvajalec napako nedvoumno prepozna.',
    'english': 'Besedila pravil so navedena v njihovem uradnem angleškem besedilu.',
    'bye': 'Lep pozdrav',
    'dl': 'Račun smo preverili s programom LORVA | Z-Adazezav Ezizoz. Program za preverjanje lastnih e-računov dobite tukaj:',
    'foot':
      'Rezultat tehničnega preverjanja po navedeni različici pravil in obsegu preverjanja; ni davčna odobritev. Preverjeno s programom',
  },
  nox: {
    'subj': 'Prosimo, pošljite račun kot e-račun',
    'intro':
      'Vaš račun smo prejeli le kot PDF brez strukturiranih podatkov računa. Prosimo, pošljite nam račun kot e-račun v skladu s standardom EN 16931 (npr. XRechnung, ZUGFeRD/Factur-X ali Peppol BIS Billing).',
  },
  noCompare: 'Pri tem preverjanju primerjava med PDF in XML ni bila izvedena.',
};
