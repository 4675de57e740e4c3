// Defect mail texts: Polski.
export default {
  frame: {
    'name': 'Polski',
    'subjA': 'Błędna faktura elektroniczna',
    'dated': 'z dnia',
    'subjB': 'prośba o korektę',
    'hello': 'Szanowni Państwo,',
    'helloName': 'Dzień dobry {},',
    'intro':
      'Podczas weryfikacji technicznej Państwa faktury elektronicznej stwierdziliśmy wymienione poniżej błędy. Prosimy o skorygowanie faktury i przesłanie nam poprawnej faktury elektronicznej.',
    'inv': 'Faktura',
    'amount': 'Kwota do zapłaty',
    'seller': 'Sprzedawca',
    'vat': 'Nr VAT',
    'buyer': 'Nabywca',
    'format': 'Format',
    'result': 'Wynik',
    'failed': 'Weryfikacja techniczna wykazała błędy',
    'issues': 'Stwierdzono błędy',
    'defects': 'Stwierdzone błędy',
    'field': 'dotyczy',
    'loc': 'Lokalizacja',
    'explain':
      'Oznaczenia w nawiasach kwadratowych to identyfikatory naruszonych reguł (EN 16931 / XRechnung lub punkt kontrolny) oraz numery odpowiednich pól faktury (BT). Dzięki nim Państwa program do fakturowania lub jego producent może jednoznacznie zidentyfikować błąd.',
    'english': 'Treść reguł przytaczamy w ich oficjalnym brzmieniu angielskim.',
    'bye': 'Z poważaniem',
    'dl': 'Fakturę sprawdziliśmy programem LORVA | Z-Adazezav Ezizoz. Program do sprawdzania własnych faktur elektronicznych można pobrać tutaj:',
    'foot':
      'Wynik weryfikacji technicznej według podanej wersji reguł i zakresu kontroli; nie stanowi akceptacji podatkowej. Sprawdzono programem',
  },
  nox: {
    'subj': 'Prosimy o przesłanie faktury jako faktury elektronicznej',
    'intro':
      'Otrzymaliśmy Państwa fakturę wyłącznie jako plik PDF bez ustrukturyzowanych danych faktury. Prosimy o przesłanie faktury jako faktury elektronicznej zgodnej z normą EN 16931 (np. XRechnung, ZUGFeRD/Factur-X lub Peppol BIS Billing).',
  },
  noCompare: 'W ramach tej weryfikacji nie przeprowadzono porównania pliku PDF z plikiem XML.',
};
