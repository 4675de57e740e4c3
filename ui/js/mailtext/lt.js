// Defect mail texts: Lietuvių.
export default {
  frame: {
    'name': 'Lietuvių',
    'subjA': 'Klaidinga e. sąskaita faktūra',
    'dated': 'data',
    'subjB': 'prašymas ištaisyti',
    'hello': 'Laba diena,',
    'helloName': 'Laba diena, {},',
    'intro':
      'Atlikdami techninį jūsų e. sąskaitos faktūros patikrinimą nustatėme toliau išvardytus trūkumus. Prašome ištaisyti sąskaitą faktūrą ir atsiųsti mums teisingą e. sąskaitą faktūrą.',
    'inv': 'Sąskaita faktūra',
    'amount': 'Mokėtina suma',
    'seller': 'Pardavėjas',
    'vat': 'PVM mokėtojo kodas',
    'buyer': 'Pirkėjas',
    'format': 'Formatas',
    'result': 'Rezultatas',
    'failed': 'Techninis patikrinimas nepavyko',
    'issues': 'Nustatyta trūkumų',
    'defects': 'Nustatyti trūkumai',
    'field': 'susiję su',
    'loc': 'Vieta',
    'explain':
      'Laužtiniuose skliaustuose pateikti pažeistų taisyklių identifikatoriai (EN 16931 / XRechnung arba tikrinimo punktas) ir susijusių sąskaitos faktūros laukų numeriai (BT). Pagal juos jūsų sąskaitų išrašymo programa arba jos gamintojas gali vienareikšmiškai nustatyti klaidą.',
    'english': 'Taisyklių tekstai pateikiami oficialia anglų kalbos redakcija.',
    'bye': 'Pagarbiai',
    'dl': 'Sąskaitą faktūrą patikrinome programa LORVA | Z-Adazezav Ezizoz. Programą savo e. sąskaitoms faktūroms tikrinti galite gauti čia:',
    'foot':
      'Techninio patikrinimo rezultatas pagal nurodytą taisyklių versiją ir tikrinimo apimtį; tai nėra mokestinis patvirtinimas. Patikrinta programa',
  },
  nox: {
    'subj': 'Prašome atsiųsti sąskaitą faktūrą kaip e. sąskaitą faktūrą',
    'intro':
      'Jūsų sąskaitą faktūrą gavome tik kaip PDF be struktūrizuotų sąskaitos faktūros duomenų. Prašome atsiųsti mums sąskaitą faktūrą kaip EN 16931 atitinkančią e. sąskaitą faktūrą (pvz., Peppol BIS Billing, XRechnung arba ZUGFeRD/Factur-X).',
  },
  noCompare: 'Šio patikrinimo metu PDF ir XML nebuvo palyginti.',
};
