// Defect mail texts: Español.
export default {
  frame: {
    'name': 'Español',
    'subjA': 'Factura electrónica con errores',
    'dated': 'con fecha',
    'subjB': 'solicitud de corrección',
    'hello': 'Estimados señores:',
    'helloName': 'Estimado/a {}:',
    'intro':
      'Durante la validación técnica de su factura electrónica hemos detectado las deficiencias que se indican a continuación. Les rogamos que corrijan la factura y nos envíen una factura electrónica válida.',
    'inv': 'Factura',
    'amount': 'Importe a pagar',
    'seller': 'Vendedor',
    'vat': 'NIF-IVA',
    'buyer': 'Comprador',
    'format': 'Formato',
    'result': 'Resultado',
    'failed': 'Validación técnica fallida',
    'issues': 'Deficiencias detectadas',
    'defects': 'Deficiencias detectadas',
    'field': 'afecta a',
    'loc': 'Ubicación',
    'explain':
      'Los datos entre corchetes son los identificadores de las reglas infringidas (EN 16931 / XRechnung o punto de control) y los números de los campos de factura afectados (BT). Permiten a su software de facturación o a su fabricante identificar el error de forma inequívoca.',
    'english': 'Los textos de las reglas se citan en su redacción oficial en inglés.',
    'bye': 'Atentamente',
    'dl': 'Hemos verificado la factura con LORVA | Z-Adazezav Ezizoz. Puede obtener aquí el programa para verificar sus propias facturas electrónicas:',
    'foot':
      'Resultado de la validación técnica según la versión de las reglas y el alcance indicados; sin aprobación fiscal. Verificado con',
  },
  nox: {
    'subj': 'Les rogamos que envíen la factura como factura electrónica',
    'intro':
      'Hemos recibido su factura solo como PDF sin datos de factura estructurados. Les rogamos que nos envíen la factura como factura electrónica conforme a la norma EN 16931 (p. ej., XRechnung, ZUGFeRD/Factur-X o Peppol BIS Billing).',
  },
  noCompare: 'En esta verificación no se ha realizado ninguna comparación entre el PDF y el XML.',
};
