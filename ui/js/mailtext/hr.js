// Defect mail texts: Hrvatski.
export default {
  frame: {
    'name': 'Hrvatski',
    'subjA': 'Neispravan e-račun',
    'dated': 'od',
    'subjB': 'zahtjev za ispravak',
    'hello': 'Poštovani,',
    'helloName': 'Poštovani/a {},',
    'intro':
      'tijekom tehničke provjere vašeg e-računa utvrdili smo nedostatke navedene u nastavku. Molimo vas da ispravite račun i pošaljete nam ispravan e-račun.',
    'inv': 'Račun',
    'amount': 'Iznos za plaćanje',
    'seller': 'Prodavatelj',
    'vat': 'PDV identifikacijski broj',
    'buyer': 'Kupac',
    'format': 'Format',
    'result': 'Rezultat',
    'failed': 'Tehnička provjera nije uspjela',
    'issues': 'Utvrđeni nedostaci',
    'defects': 'Utvrđeni nedostaci',
    'field': 'odnosi se na',
    'loc': 'Mjesto',
    'explain':
      'Podaci u uglatim zagradama oznake su prekršenih pravila (EN 16931 / XRechnung ili kontrolna točka) i brojevi zahvaćenih polja računa (BT). Pomoću njih vaš program za izdavanje računa ili njegov proizvođač može nedvosmisleno utvrditi pogrešku.',
    'english': 'Tekstovi pravila navedeni su u službenom engleskom izvorniku.',
    'bye': 'S poštovanjem',
    'dl': 'Račun smo provjerili programom LORVA | Z-Adazezav Ezizoz. Program za provjeru vlastitih e-računa možete preuzeti ovdje:',
    'foot':
      'Rezultat tehničke provjere prema navedenoj verziji pravila i opsegu provjere; nije porezno odobrenje. Provjereno programom',
  },
  nox: {
    'subj': 'Molimo pošaljite račun kao e-račun',
    'intro':
      'Vaš smo račun primili samo kao PDF bez strukturiranih podataka o računu. Molimo pošaljite nam račun kao e-račun u skladu s normom EN 16931 (npr. XRechnung, ZUGFeRD/Factur-X ili Peppol BIS Billing).',
  },
  noCompare: 'U ovoj provjeri nije provedena usporedba PDF-a i XML-a.',
};
