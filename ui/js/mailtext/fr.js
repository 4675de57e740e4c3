// Defect mail texts: Français.
export default {
  frame: {
    'name': 'Français',
    'subjA': 'Facture électronique non conforme',
    'dated': 'du',
    'subjB': 'demande de correction',
    'hello': 'Madame, Monsieur,',
    'helloName': 'Bonjour {},',
    'intro':
      'Lors du contrôle technique de votre facture électronique, nous avons constaté les anomalies énumérées ci-dessous. Nous vous prions de corriger la facture et de nous envoyer une facture électronique conforme.',
    'inv': 'Facture',
    'amount': 'Montant à payer',
    'seller': 'Vendeur',
    'vat': 'N° TVA',
    'buyer': 'Acheteur',
    'format': 'Format',
    'result': 'Résultat',
    'failed': 'Échec du contrôle technique',
    'issues': 'Anomalies constatées',
    'defects': 'Anomalies constatées',
    'field': 'concerne',
    'loc': 'Emplacement',
    'explain':
      "Les indications entre crochets sont les identifiants des règles enfreintes (EN 16931 / XRechnung ou point de contrôle) et les numéros des champs de facture concernés (BT). Elles permettent à votre logiciel de facturation ou à son éditeur d'identifier l'erreur sans ambiguïté.",
    'english': 'Les textes des règles sont cités dans leur formulation originale en anglais.',
    'bye': 'Cordialement',
    'dl': 'Nous avons contrôlé la facture avec LORVA | Z-Adazezav Ezizoz. Vous pouvez obtenir le programme de contrôle de vos propres factures électroniques ici :',
    'foot':
      'Résultat du contrôle technique selon la version des règles et le périmètre indiqués ; aucune validation fiscale. Contrôlé avec',
  },
  nox: {
    'subj': "Merci d'envoyer la facture sous forme de facture électronique",
    'intro':
      'Nous avons reçu votre facture uniquement sous forme de PDF sans données de facturation structurées. Merci de nous envoyer la facture sous forme de facture électronique conforme à la norme EN 16931 (par ex. Factur-X, XRechnung ou Peppol BIS Billing).',
  },
  noCompare: "Aucune comparaison entre le PDF et le XML n'a été effectuée lors de ce contrôle.",
};
