// Defect mail texts: Gaeilge.
export default {
  frame: {
    'name': 'Gaeilge',
    'subjA': 'Ríomhshonrasc lochtach',
    'dated': 'dar dáta',
    'subjB': 'iarratas ar cheartú',
    'hello': 'A chara,',
    'helloName': 'A chara,',
    'intro':
      "Le linn an bhailíochtaithe theicniúil ar do ríomhshonrasc, d'aimsíomar na lochtanna atá liostaithe thíos. Ceartaigh an sonrasc, le do thoil, agus seol ríomhshonrasc bailí chugainn.",
    'inv': 'Sonrasc',
    'amount': 'Méid le híoc',
    'seller': 'Díoltóir',
    'vat': 'Uimhir CBL',
    'buyer': 'Ceannaitheoir',
    'format': 'Formáid',
    'result': 'Toradh',
    'failed': 'Theip ar an mbailíochtú teicniúil',
    'issues': 'Aimsíodh lochtanna',
    'defects': 'Lochtanna a aimsíodh',
    'field': 'baineann le',
    'loc': 'Suíomh',
    'explain':
      'Is iad na sonraí idir lúibíní cearnacha aitheantóirí na rialacha a sáraíodh (EN 16931 / XRechnung nó pointe seiceála) agus uimhreacha na réimsí sonraisc lena mbaineann (BT). Cuireann siad ar chumas do bhogearraí sonrasctha nó a soláthraí an earráid a aithint gan débhríocht.',
    'english': 'Luaitear téacsanna na rialacha ina bhfoclaíocht oifigiúil Bhéarla.',
    'bye': 'Le dea-mhéin',
    'dl': 'Sheiceálamar an sonrasc le LORVA | Z-Adazezav Ezizoz. Is féidir leat an clár chun do ríomhshonraisc féin a sheiceáil a fháil anseo:',
    'foot':
      'Toradh an bhailíochtaithe theicniúil don leagan rialacha agus don raon feidhme a luaitear; ní imréiteach cánach é. Seiceáilte le',
  },
  nox: {
    'subj': 'Seol an sonrasc mar ríomhshonrasc, le do thoil',
    'intro':
      'Ní bhfuaireamar do shonrasc ach mar PDF gan sonraí sonraisc struchtúrtha. Seol an sonrasc chugainn mar ríomhshonrasc a chomhlíonann EN 16931, le do thoil (m.sh. Peppol BIS Billing, XRechnung nó ZUGFeRD/Factur-X).',
  },
  noCompare: 'Níor cuireadh an PDF agus an XML i gcomparáid le chéile sa seiceáil seo.',
};
