// Defect mail texts: Português.
export default {
  frame: {
    'name': 'Português',
    'subjA': 'Fatura eletrónica com erros',
    'dated': 'de',
    'subjB': 'pedido de correção',
    'hello': 'Exmos. Senhores,',
    'helloName': 'Caro(a) {},',
    'intro':
      'Na validação técnica da vossa fatura eletrónica detetámos as anomalias indicadas abaixo. Solicitamos que corrijam a fatura e nos enviem uma fatura eletrónica válida.',
    'inv': 'Fatura',
    'amount': 'Montante a pagar',
    'seller': 'Vendedor',
    'vat': 'N.º IVA',
    'buyer': 'Comprador',
    'format': 'Formato',
    'result': 'Resultado',
    'failed': 'Falha na validação técnica',
    'issues': 'Anomalias detetadas',
    'defects': 'Anomalias detetadas',
    'field': 'afeta',
    'loc': 'Localização',
    'explain':
      'As indicações entre parênteses retos são os identificadores das regras violadas (EN 16931 / XRechnung ou ponto de verificação) e os números dos campos da fatura afetados (BT). Permitem ao vosso software de faturação ou ao respetivo fabricante identificar o erro de forma inequívoca.',
    'english': 'Os textos das regras são citados na sua redação oficial em inglês.',
    'bye': 'Com os melhores cumprimentos',
    'dl': 'Verificámos a fatura com LORVA | Z-Adazezav Ezizoz. Pode obter aqui o programa para verificar as suas próprias faturas eletrónicas:',
    'foot':
      'Resultado da validação técnica segundo a versão das regras e o âmbito indicados; sem aprovação fiscal. Verificado com',
  },
  nox: {
    'subj': 'Solicitamos o envio da fatura como fatura eletrónica',
    'intro':
      'Recebemos a vossa fatura apenas como PDF sem dados de faturação estruturados. Solicitamos que nos enviem a fatura como fatura eletrónica conforme a norma EN 16931 (p. ex. XRechnung, ZUGFeRD/Factur-X ou Peppol BIS Billing).',
  },
  noCompare: 'Nesta verificação não foi efetuada qualquer comparação entre o PDF e o XML.',
};
