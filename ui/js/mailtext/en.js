// Defect mail texts: English.
export default {
  frame: {
    'name': 'English',
    'subjA': 'Faulty e-invoice',
    'dated': 'dated',
    'subjB': 'request for correction',
    'hello': 'Dear Sir or Madam,',
    'helloName': 'Dear {},',
    'intro':
      'During the technical validation of your e-invoice we found the defects listed below. Please correct the invoice and send us a valid e-invoice.',
    'inv': 'Invoice',
    'amount': 'Amount due',
    'seller': 'Seller',
    'vat': 'VAT ID',
    'buyer': 'Buyer',
    'format': 'Format',
    'result': 'Result',
    'failed': 'Technical validation failed',
    'issues': 'Defects found',
    'defects': 'Defects found',
    'field': 'affects',
    'loc': 'Location',
    'explain':
      'The identifiers in square brackets are the IDs of the violated rules (EN 16931 / XRechnung or check item) and the numbers of the affected invoice fields (BT). They allow your invoicing software or its vendor to identify the error unambiguously.',
    'english': '',
    'bye': 'Kind regards',
    'dl': 'We checked the invoice with LORVA | Z-Adazezav Ezizoz. You can get the program for checking your own e-invoices here:',
    'foot': 'Technical validation result for the stated rule version and scope; no tax clearance. Checked with',
  },
  nox: {
    'subj': 'Please send the invoice as an e-invoice',
    'intro':
      'We received your invoice only as a PDF without structured invoice data. Please send us the invoice as an e-invoice compliant with EN 16931 (e.g. XRechnung, ZUGFeRD/Factur-X or Peppol BIS Billing).',
  },
  noCompare: 'No comparison between the PDF and the XML was carried out in this check.',
};
