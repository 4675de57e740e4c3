// Defect mail texts: Nederlands.
export default {
  frame: {
    'name': 'Nederlands',
    'subjA': 'Foutieve e-factuur',
    'dated': 'van',
    'subjB': 'verzoek om correctie',
    'hello': 'Geachte heer, mevrouw,',
    'helloName': 'Geachte {},',
    'intro':
      'Bij de technische controle van uw e-factuur hebben wij de hieronder vermelde gebreken vastgesteld. Wij verzoeken u de factuur te corrigeren en ons een correcte e-factuur te sturen.',
    'inv': 'Factuur',
    'amount': 'Te betalen bedrag',
    'seller': 'Verkoper',
    'vat': 'Btw-nummer',
    'buyer': 'Koper',
    'format': 'Formaat',
    'result': 'Resultaat',
    'failed': 'Technische controle mislukt',
    'issues': 'Gebreken vastgesteld',
    'defects': 'Vastgestelde gebreken',
    'field': 'betreft',
    'loc': 'Vindplaats',
    'explain':
      'De gegevens tussen vierkante haken zijn de kenmerken van de geschonden regels (EN 16931 / XRechnung of controlepunt) en de nummers van de betrokken factuurvelden (BT). Hiermee kan uw facturatiesoftware of de leverancier daarvan de fout eenduidig herleiden.',
    'english': 'De regelteksten worden geciteerd in hun officiële Engelse formulering.',
    'bye': 'Met vriendelijke groet',
    'dl': 'Wij hebben de factuur gecontroleerd met LORVA | Z-Adazezav Ezizoz. Het programma om uw eigen e-facturen te controleren vindt u hier:',
    'foot':
      'Technisch controleresultaat volgens de vermelde regelversie en controleomvang; geen fiscale goedkeuring. Gecontroleerd met',
  },
  nox: {
    'subj': 'Gelieve de factuur als e-factuur te sturen',
    'intro':
      'Wij hebben uw factuur alleen ontvangen als pdf zonder gestructureerde factuurgegevens. Gelieve ons de factuur te sturen als e-factuur conform EN 16931 (bijv. Peppol BIS Billing, XRechnung of ZUGFeRD/Factur-X).',
  },
  noCompare: 'Bij deze controle is geen vergelijking tussen de pdf en de XML uitgevoerd.',
};
