// Constant vocabularies. Every look-up is a linear byte-for-byte scan over a
// constexpr table: no allocation, no normalisation (" 380" and "c62" have no name).

#include <array>
#include "core/codes/codes.h"

#include <cstddef>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace lr {
namespace {

// One row of a vocabulary. Both views point at string literals, which live as long as the program,
// so a name can be handed out without copying and the tables can be constexpr.
struct CodeName {
  std::string_view code;
  std::string_view name;
};

// UNTDID 1001 document type codes.
constexpr CodeName kTypeCodes[] = {
    {"380", "Rechnung"},
    {"381", "Gutschrift"},
    {"384", "Korrekturrechnung"},
    {"389", "Selbst ausgestellte Rechnung (Gutschriftverfahren)"},
    {"326", "Teilrechnung"},
    {"386", "Vorauszahlungsrechnung"},
    {"393", "Factoring-Rechnung"},
    {"875", "Teilrechnung für Bauleistungen"},
    {"876", "Teilschlussrechnung für Bauleistungen"},
    {"877", "Schlussrechnung für Bauleistungen"},
    {"261", "Selbst ausgestellte Gutschrift"},
    {"262", "Gutschrift (Konsolidiert)"},
    {"383", "Belastungsanzeige"},
    {"751", "Rechnungsinformation für Buchungszwecke"},
    {"82", "Rechnung für Messdienstleistungen"},
    {"84", "Belastungsanzeige (Finanz)"},
    {"130", "Rechnungsdatenblatt"},
    {"202", "Direkte Zahlungsbewertung"},
    {"203", "Vorläufige Zahlungsbewertung"},
    {"204", "Zahlungsbewertung"},
    {"211", "Zwischenrechnung (Bau)"},
    {"295", "Preisänderungsrechnung"},
    {"325", "Proforma-Rechnung"},
    {"394", "Leasingrechnung"},
    {"395", "Konsignationsrechnung"},
    {"396", "Factoring-Gutschrift"},
    {"456", "Belastungsanzeige (Korrektur)"},
    {"457", "Storno einer Belastung"},
    {"527", "Selbst ausgestellte Belastungsanzeige"},
    {"532", "Gutschrift des Spediteurs"},
    {"553", "Rechnung des Spediteurs"},
    {"575", "Versicherungsrechnung"},
    {"623", "Rechnung des Spediteurs"},
    {"633", "Hafenkostenrechnung"},
    {"780", "Frachtrechnung"},
    {"817", "Sammelrechnung"},
    {"870", "Zollrechnung"},
    {"935", "Zollrechnung"},
};

// UNTDID 4461 payment means codes.
constexpr CodeName kPaymentMeans[] = {
    {"1", "Nicht definiert"},
    {"10", "Barzahlung"},
    {"20", "Scheck"},
    {"30", "Überweisung"},
    {"31", "Lastschrift (nicht SEPA)"},
    {"42", "Zahlung auf Bankkonto"},
    {"48", "Bankkarte"},
    {"49", "Lastschrift"},
    {"54", "Kreditkarte"},
    {"55", "Debitkarte"},
    {"57", "Dauerauftrag"},
    {"58", "SEPA-Überweisung"},
    {"59", "SEPA-Lastschrift"},
    {"68", "Online-Zahlungsdienst"},
    {"97", "Verrechnung"},
    {"ZZZ", "Gegenseitig vereinbart"},
};

// EN 16931 VAT category codes.
constexpr CodeName kVatCategories[] = {
    {"S", "Umsatzsteuer (Standard)"},
    {"Z", "Nullsatz"},
    {"E", "Steuerbefreit"},
    {"AE", "Umkehrung der Steuerschuldnerschaft (Reverse Charge)"},
    {"K", "Innergemeinschaftliche Lieferung"},
    {"G", "Ausfuhrlieferung (Drittland)"},
    {"O", "Nicht steuerbar"},
    {"L", "Kanarische Inseln (IGIC)"},
    {"M", "Ceuta und Melilla (IPSI)"},
};

// UN/ECE Recommendation 20/21 unit codes; several codes share one name.
constexpr CodeName kUnits[] = {
    {"C62", "Stück"},
    {"H87", "Stück"},
    {"EA", "Stück"},
    {"XPC", "Stück"},
    {"PCE", "Stück"},
    {"NAR", "Stück"},
    {"HUR", "Std."},
    {"MIN", "Min."},
    {"SEC", "Sek."},
    {"DAY", "Tag"},
    {"WEE", "Woche"},
    {"MON", "Monat"},
    {"ANN", "Jahr"},
    {"QAN", "Quartal"},
    {"KGM", "kg"},
    {"GRM", "g"},
    {"TNE", "t"},
    {"MTR", "m"},
    {"CMT", "cm"},
    {"MMT", "mm"},
    {"KMT", "km"},
    {"MTK", "m²"},
    {"MTQ", "m³"},
    {"LTR", "l"},
    {"MLT", "ml"},
    {"KWH", "kWh"},
    {"KWT", "kW"},
    {"MWH", "MWh"},
    {"SET", "Satz"},
    {"PR", "Paar"},
    {"LS", "pauschal"},
    {"XPK", "Packung"},
    {"XPA", "Packung"},
    {"PK", "Packung"},
    {"XBX", "Karton"},
    {"XCT", "Karton"},
    {"XPX", "Palette"},
    {"XRO", "Rolle"},
    {"XBG", "Beutel"},
    {"XSA", "Sack"},
    {"XBO", "Flasche"},
    {"XCR", "Kiste"},
    {"P1", "%"},
    {"E48", "Leistungseinheit"},
    {"E49", "Arbeitstag"},
    {"MTS", "m/s"},
    {"A9", "Rate"},
    {"D64", "Block"},
    {"KMK", "km²"},
    {"TU", "Tube"},
    {"ZZ", "gegenseitig definiert"},
    {"1I", "Festpreis"},
};

// Electronic address schemes (EAS).
constexpr CodeName kEasSchemes[] = {
    {"EM", "E-Mail"},
    {"0204", "Leitweg-ID"},
    {"9930", "USt-IdNr. Deutschland"},
    {"0088", "GLN"},
    {"0060", "DUNS"},
    {"0007", "Schweden Organisationsnummer"},
    {"0009", "SIRET"},
    {"0184", "DIGSTORG (DK)"},
    {"0192", "Enhetsregisteret (NO)"},
    {"0208", "KBO-BCE (BE)"},
    {"0211", "Partita IVA (IT)"},
    {"9915", "Österreich USt"},
    {"9925", "Belgien USt"},
    {"9944", "Niederlande USt"},
    {"9957", "Frankreich USt"},
    {"0106", "KvK (NL)"},
    {"0190", "OIN (NL)"},
    {"0151", "ABN (AU)"},
    {"0230", "Malaysia"},
    {"0002", "SIRENE"},
    {"0021", "SWIFT"},
    {"0130", "EU-Verzeichnis"},
    {"9901", "Dänemark CVR"},
};

// Business-term labels; terms without a label are simply not listed.
constexpr CodeName kBtLabels[] = {
    {"BT-1", "Rechnungsnummer"},
    {"BT-2", "Rechnungsdatum"},
    {"BT-3", "Rechnungsart (Code)"},
    {"BT-5", "Rechnungswährung"},
    {"BT-6", "Steuerwährung"},
    {"BT-7", "Steuerdatum"},
    {"BT-8", "Code für das Steuerdatum"},
    {"BT-9", "Fälligkeitsdatum"},
    {"BT-10", "Käuferreferenz / Leitweg-ID"},
    {"BT-11", "Projektreferenz"},
    {"BT-12", "Vertragsnummer"},
    {"BT-13", "Bestellnummer"},
    {"BT-14", "Auftragsnummer (Verkäufer)"},
    {"BT-15", "Wareneingangsmeldung"},
    {"BT-16", "Lieferavis / Lieferschein"},
    {"BT-17", "Ausschreibung / Los"},
    {"BT-18", "Objektkennung"},
    {"BT-19", "Buchungsreferenz des Käufers"},
    {"BT-20", "Zahlungsbedingungen"},
    {"BT-21", "Betreff des Rechnungshinweises"},
    {"BT-22", "Rechnungshinweis"},
    {"BT-23", "Geschäftsprozess"},
    {"BT-24", "Spezifikationskennung"},
    {"BT-25", "Vorausgegangene Rechnung"},
    {"BT-26", "Datum der vorausgegangenen Rechnung"},
    {"BT-27", "Verkäufer – Name"},
    {"BT-28", "Verkäufer – Handelsname"},
    {"BT-29", "Verkäufer – Kennung"},
    {"BT-30", "Verkäufer – Registernummer"},
    {"BT-31", "Verkäufer – USt-IdNr."},
    {"BT-32", "Verkäufer – Steuernummer"},
    {"BT-33", "Verkäufer – weitere rechtliche Informationen"},
    {"BT-34", "Verkäufer – elektronische Adresse"},
    {"BT-35", "Verkäufer – Straße"},
    {"BT-36", "Verkäufer – Adresszusatz"},
    {"BT-37", "Verkäufer – Ort"},
    {"BT-38", "Verkäufer – PLZ"},
    {"BT-39", "Verkäufer – Region"},
    {"BT-40", "Verkäufer – Land"},
    {"BT-41", "Verkäufer – Kontaktperson"},
    {"BT-42", "Verkäufer – Telefon"},
    {"BT-43", "Verkäufer – E-Mail"},
    {"BT-44", "Käufer – Name"},
    {"BT-45", "Käufer – Handelsname"},
    {"BT-46", "Käufer – Kennung"},
    {"BT-47", "Käufer – Registernummer"},
    {"BT-48", "Käufer – USt-IdNr."},
    {"BT-49", "Käufer – elektronische Adresse"},
    {"BT-50", "Käufer – Straße"},
    {"BT-51", "Käufer – Adresszusatz"},
    {"BT-52", "Käufer – Ort"},
    {"BT-53", "Käufer – PLZ"},
    {"BT-54", "Käufer – Region"},
    {"BT-55", "Käufer – Land"},
    {"BT-56", "Käufer – Kontaktperson"},
    {"BT-57", "Käufer – Telefon"},
    {"BT-58", "Käufer – E-Mail"},
    {"BT-59", "Zahlungsempfänger – Name"},
    {"BT-60", "Zahlungsempfänger – Kennung"},
    {"BT-61", "Zahlungsempfänger – Registernummer"},
    {"BT-62", "Steuervertreter – Name"},
    {"BT-63", "Steuervertreter – USt-IdNr."},
    {"BT-70", "Lieferung an – Name"},
    {"BT-71", "Lieferort – Kennung"},
    {"BT-72", "Liefer-/Leistungsdatum"},
    {"BT-73", "Abrechnungszeitraum – Beginn"},
    {"BT-74", "Abrechnungszeitraum – Ende"},
    {"BT-75", "Lieferanschrift – Straße"},
    {"BT-77", "Lieferanschrift – Ort"},
    {"BT-78", "Lieferanschrift – PLZ"},
    {"BT-80", "Lieferanschrift – Land"},
    {"BT-81", "Zahlungsart (Code)"},
    {"BT-82", "Zahlungsart (Text)"},
    {"BT-83", "Verwendungszweck"},
    {"BT-84", "IBAN / Kontokennung"},
    {"BT-85", "Kontoinhaber"},
    {"BT-86", "BIC"},
    {"BT-87", "Kartennummer"},
    {"BT-88", "Karteninhaber"},
    {"BT-89", "Mandatsreferenz"},
    {"BT-90", "Gläubiger-ID"},
    {"BT-91", "Belastetes Konto (IBAN)"},
    {"BT-92", "Abschlag – Betrag"},
    {"BT-93", "Abschlag – Basisbetrag"},
    {"BT-94", "Abschlag – Prozent"},
    {"BT-95", "Abschlag – USt-Kategorie"},
    {"BT-96", "Abschlag – USt-Satz"},
    {"BT-97", "Abschlag – Grund"},
    {"BT-98", "Abschlag – Grund (Code)"},
    {"BT-99", "Zuschlag – Betrag"},
    {"BT-100", "Zuschlag – Basisbetrag"},
    {"BT-101", "Zuschlag – Prozent"},
    {"BT-102", "Zuschlag – USt-Kategorie"},
    {"BT-103", "Zuschlag – USt-Satz"},
    {"BT-104", "Zuschlag – Grund"},
    {"BT-105", "Zuschlag – Grund (Code)"},
    {"BT-106", "Summe Positionen netto"},
    {"BT-107", "Summe Abschläge"},
    {"BT-108", "Summe Zuschläge"},
    {"BT-109", "Gesamtbetrag netto"},
    {"BT-110", "Umsatzsteuer gesamt"},
    {"BT-111", "Umsatzsteuer gesamt (Steuerwährung)"},
    {"BT-112", "Gesamtbetrag brutto"},
    {"BT-113", "Vorauszahlung"},
    {"BT-114", "Rundungsbetrag"},
    {"BT-115", "Zahlbetrag"},
    {"BT-116", "USt – Bemessungsgrundlage"},
    {"BT-117", "USt – Steuerbetrag"},
    {"BT-118", "USt – Kategorie"},
    {"BT-119", "USt – Satz"},
    {"BT-120", "USt – Befreiungsgrund"},
    {"BT-121", "USt – Befreiungsgrund (Code)"},
    {"BT-122", "Anlage – Referenz"},
    {"BT-123", "Anlage – Beschreibung"},
    {"BT-124", "Anlage – externe Adresse"},
    {"BT-125", "Anlage – eingebettetes Dokument"},
    {"BT-126", "Position – Nummer"},
    {"BT-127", "Position – Hinweis"},
    {"BT-128", "Position – Objektkennung"},
    {"BT-129", "Position – Menge"},
    {"BT-130", "Position – Einheit"},
    {"BT-131", "Position – Nettobetrag"},
    {"BT-132", "Position – Bestellpositionsnummer"},
    {"BT-133", "Position – Buchungsreferenz"},
    {"BT-134", "Position – Zeitraum Beginn"},
    {"BT-135", "Position – Zeitraum Ende"},
    {"BT-136", "Position – Abschlag"},
    {"BT-141", "Position – Zuschlag"},
    {"BT-146", "Position – Nettopreis"},
    {"BT-147", "Position – Preisnachlass"},
    {"BT-148", "Position – Bruttopreis"},
    {"BT-149", "Position – Preisbasismenge"},
    {"BT-150", "Position – Einheit der Preisbasis"},
    {"BT-151", "Position – USt-Kategorie"},
    {"BT-152", "Position – USt-Satz"},
    {"BT-153", "Position – Artikelname"},
    {"BT-154", "Position – Artikelbeschreibung"},
    {"BT-155", "Position – Artikelnummer (Verkäufer)"},
    {"BT-156", "Position – Artikelnummer (Käufer)"},
    {"BT-157", "Position – Standardkennung (z. B. GTIN)"},
    {"BT-158", "Position – Klassifizierung"},
    {"BT-159", "Position – Ursprungsland"},
    {"BT-160", "Artikelattribut – Name"},
    {"BT-161", "Artikelattribut – Wert"},
    {"BT-162", "Adresszeile 3"},
    {"BT-163", "Käufer – Adresszeile 3"},
};

// Countries offered to the user interface, in the order shown there.
constexpr CodeName kCountries[] = {
    {"DE", "Deutschland"},
    {"AT", "Österreich"},
    {"CH", "Schweiz"},
    {"FR", "Frankreich"},
    {"NL", "Niederlande"},
    {"BE", "Belgien"},
    {"LU", "Luxemburg"},
    {"DK", "Dänemark"},
    {"PL", "Polen"},
    {"CZ", "Tschechien"},
    {"IT", "Italien"},
    {"ES", "Spanien"},
    {"PT", "Portugal"},
    {"SE", "Schweden"},
    {"NO", "Norwegen"},
    {"FI", "Finnland"},
    {"GB", "Vereinigtes Königreich"},
    {"IE", "Irland"},
    {"US", "Vereinigte Staaten"},
    {"CA", "Kanada"},
    {"GR", "Griechenland"},
    {"HU", "Ungarn"},
    {"SK", "Slowakei"},
    {"SI", "Slowenien"},
    {"HR", "Kroatien"},
    {"RO", "Rumänien"},
    {"BG", "Bulgarien"},
    {"EE", "Estland"},
    {"LV", "Lettland"},
    {"LT", "Litauen"},
    {"MT", "Malta"},
    {"CY", "Zypern"},
    {"LI", "Liechtenstein"},
    {"IS", "Island"},
    {"TR", "Türkei"},
    {"CN", "China"},
    {"JP", "Japan"},
    {"IN", "Indien"},
    {"AU", "Australien"},
    {"NZ", "Neuseeland"},
    {"BR", "Brasilien"},
    {"MX", "Mexiko"},
    {"ZA", "Südafrika"},
    {"AE", "Vereinigte Arabische Emirate"},
    {"SG", "Singapur"},
    {"KR", "Südkorea"},
    {"RU", "Russland"},
    {"UA", "Ukraine"},
    {"RS", "Serbien"},
    {"BA", "Bosnien und Herzegowina"},
    {"ME", "Montenegro"},
    {"MK", "Nordmazedonien"},
    {"AL", "Albanien"},
    {"MD", "Moldau"},
    {"IL", "Israel"},
    {"EG", "Ägypten"},
    {"MA", "Marokko"},
    {"TN", "Tunesien"},
    {"SA", "Saudi-Arabien"},
    {"QA", "Katar"},
    {"HK", "Hongkong"},
    {"TW", "Taiwan"},
    {"TH", "Thailand"},
    {"VN", "Vietnam"},
    {"ID", "Indonesien"},
    {"MY", "Malaysia"},
    {"PH", "Philippinen"},
    {"AR", "Argentinien"},
    {"CL", "Chile"},
    {"CO", "Kolumbien"},
    {"PE", "Peru"},
    {"XI", "Nordirland"},
    {"MC", "Monaco"},
    {"SM", "San Marino"},
    {"VA", "Vatikanstadt"},
    {"AD", "Andorra"},
    {"GI", "Gibraltar"},
    {"FO", "Färöer"},
    {"GL", "Grönland"},
};

// ISO 4217 alphabetic currency codes.
constexpr std::string_view kCurrencies[] = {
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT", "BGN", "BHD", "BIF",
    "BMD", "BND", "BOB", "BOV", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD", "CAD", "CDF", "CHE", "CHF", "CHW", "CLF",
    "CLP", "CNY", "COP", "COU", "CRC", "CUC", "CUP", "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB",
    "EUR", "FJD", "FKP", "GBP", "GEL", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD", "HNL", "HTG", "HUF", "IDR",
    "ILS", "INR", "IQD", "IRR", "ISK", "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRW", "KWD", "KYD",
    "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LYD", "MAD", "MDL", "MGA", "MKD", "MMK", "MNT", "MOP", "MRU", "MUR",
    "MVR", "MWK", "MXN", "MXV", "MYR", "MZN", "NAD", "NGN", "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK",
    "PHP", "PKR", "PLN", "PYG", "QAR", "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD", "SHP",
    "SLE", "SLL", "SOS", "SRD", "SSP", "STN", "SVC", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP", "TRY", "TTD",
    "TWD", "TZS", "UAH", "UGX", "USD", "USN", "UYI", "UYU", "UYW", "UZS", "VED", "VES", "VND", "VUV", "WST", "XAF",
    "XAG", "XAU", "XCD", "XCG", "XDR", "XOF", "XPD", "XPF", "XPT", "XSU", "XUA", "YER", "ZAR", "ZMW", "ZWG", "ZWL",
};

// ISO 3166-1 alpha-2 codes plus "XI" (Northern Ireland) and "1A" (Kosovo),
// two bytes each, separated by single blanks.
constexpr std::string_view kCountryCodes =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ "
    "BL BM BN BO BQ BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR "
    "CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR "
    "GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU "
    "ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ "
    "LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ "
    "MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF "
    "PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI "
    "SJ SK SL SM SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR "
    "TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI VN VU WF WS YE YT ZA ZM ZW XI "
    "1A";

// The asserts from here on pin the size of each table at compile time. Adding or removing a row
// fails the build until the number is changed too, which catches rows lost or doubled by accident.
// They count rows only and do not notice a duplicate code.
static_assert(std::size(kTypeCodes) == 38);
static_assert(std::size(kPaymentMeans) == 16);
static_assert(std::size(kVatCategories) == 9);
static_assert(std::size(kUnits) == 52);
static_assert(std::size(kEasSchemes) == 23);
// The labels have gaps, for example BT-4 and BT-64, so this count is lower than the highest number
// listed, 163.
static_assert(std::size(kBtLabels) == 146);
static_assert(std::size(kCountries) == 79);
// Eleven rows of sixteen codes make 176.
static_assert(std::size(kCurrencies) == 176);
// 251 codes take two bytes each plus a blank after all but the last: 251 * 3 - 1 = 752. The
// look-up steps through the text three bytes at a time, so one missing blank at the seam of two
// literals would shift every later code out of step. This check catches that, because the length
// would be 751.
static_assert(kCountryCodes.size() == 251 * 3 - 1);

// The highest business-term number offered to the user interface.
constexpr int kLastBt = 165;

// The array is taken by reference so that its length N is deduced and the loop covers the whole
// table, whatever its size. The code must match in full length and case. For "58" in kPaymentMeans
// the scan stops at the twelfth row and returns "SEPA-Überweisung"; for "5" it passes all sixteen
// rows and finds nothing.
template <std::size_t N>
std::optional<std::string_view> find_name(const CodeName (&table)[N], std::string_view code) {
  // Rows are tried in table order and the first match wins, so a second row with the same code
  // would never be reached.
  for (const CodeName& entry : table) {
    if (entry.code == code) return entry.name;
  }
  // An unknown code gives no value instead of an empty name, which lets the caller tell it apart
  // and choose its own fallback.
  return std::nullopt;
}

// Copies a table into a JSON object that maps code to name. A nlohmann::json object sorts its keys
// as text by default, so the result does not follow the table order: among the type codes "130"
// comes before "82".
template <std::size_t N>
nlohmann::json names_object(const CodeName (&table)[N]) {
  // Starting from an explicit object makes even an empty table come out as {} and not as null.
  nlohmann::json obj = nlohmann::json::object();
  // Assigning by key means the last of two equal codes would win here, while find_name returns the
  // first. Codes therefore have to be unique within a table for both to agree.
  for (const CodeName& entry : table) obj[std::string(entry.code)] = std::string(entry.name);
  return obj;
}

}  // namespace

// Codes are compared as text, not as numbers: "82" has a name, "082" has none. Different codes can
// share a name, such as "553" and "623", so a name cannot be turned back into its code.
std::optional<std::string_view> type_code_name(std::string_view code) { return find_name(kTypeCodes, code); }

// Besides numbers the table holds the text code "ZZZ", another reason to keep these codes as
// strings and not parse them.
std::optional<std::string_view> payment_means_name(std::string_view code) { return find_name(kPaymentMeans, code); }

// The whole code has to match, so "AE" finds the reverse charge entry while "A" finds nothing.
std::optional<std::string_view> vat_category_name(std::string_view code) { return find_name(kVatCategories, code); }

// The result is a short display name and not a unique key: "C62", "H87" and "EA" all give "Stück".
// A caller that needs to distinguish units must keep the code.
std::optional<std::string_view> unit_name(std::string_view code) { return find_name(kUnits, code); }

// Leading zeros are part of the scheme identifier. "0088" gives "GLN", but "88" is unknown.
std::optional<std::string_view> eas_scheme_name(std::string_view code) { return find_name(kEasSchemes, code); }

// Finds a label by number instead of scanning the table: the text after "BT-" is parsed and used
// as an index into an array built on first use. "BT-131" becomes 131 and gives "Position –
// Nettobetrag". Anything malformed, out of range or without a label gives an empty view, so the
// caller cannot tell these cases apart.
std::string_view bt_label(std::string_view bt) {
  // Readers ask for a label with every recorded value: index by number.
  static const auto by_number = [] {
    // The braces make every slot an empty view, and slot 0 stays that way because the loop starts
    // at 1. The function-local static is filled once, and the language makes that first
    // initialisation safe across threads.
    std::array<std::string_view, 200> t{};
    // Runs 199 table scans once, so that later calls need none. The temporary key string may go
    // away afterwards, because the stored view points to the name in the table and not to the key.
    // A label numbered 200 or higher would need both a larger array and a higher loop limit.
    for (int n = 1; n < 200; ++n) t[n] = find_name(kBtLabels, "BT-" + std::to_string(n)).value_or(std::string_view{});
    return t;
  }();
  // Four to six bytes means the prefix plus one to three digits. The length is tested first, which
  // keeps the access to bt[3] in range. A leading zero is refused, so each number has a single
  // spelling: "BT-1" is accepted, while "BT-01" and "BT-0" are not.
  if (bt.size() < 4 || bt.size() > 6 || bt.substr(0, 3) != "BT-" || bt[3] == '0') return {};
  unsigned n = 0;
  for (char c : bt.substr(3)) {
    // One character that is not a digit rejects the whole identifier, so "BT-1a" does not fall
    // back to the label of BT-1.
    if (c < '0' || c > '9') return {};
    // For "131" n goes 1, 13, 131. With at most three digits it cannot exceed 999, so there is no
    // overflow to handle.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  // Numbers from 200 to 999 pass the parsing above and are stopped here, before they could index
  // past the array.
  return n < by_number.size() ? by_number[n] : std::string_view{};
}

// Tells whether the code is listed exactly as written. "EUR" is accepted, while "eur", "EUR " and
// an empty text are not. The list happens to be in alphabetical order, but the scan does not
// depend on it, so a new code may go anywhere as long as the count assert is adjusted.
bool is_currency_code(std::string_view code) {
  for (std::string_view c : kCurrencies) {
    if (c == code) return true;
  }
  return false;
}

// Checks against the full country list, which is wider than the named countries: "AF" is a valid
// code here although country_name has no name for it. Upper case is required.
bool is_country_code(std::string_view code) {
  // Anything that is not two bytes long, such as an empty text or "DEU", is refused without a
  // scan.
  if (code.size() != 2) return false;
  // Entries start every three bytes, so a match across a blank is impossible.
  for (std::size_t i = 0; i + 2 <= kCountryCodes.size(); i += 3) {
    // "AD" is compared at offset 0, "AE" at 3, and the last code "1A" at 750. There i + 2 equals
    // the length 752, which is why the loop condition has to allow equality; a strict comparison
    // would skip the final entry.
    if (kCountryCodes.substr(i, 2) == code) return true;
  }
  return false;
}

// Covers only the countries in the display table. No value means that there is no German name to
// show, not that the code is invalid, which is what is_country_code answers.
std::optional<std::string_view> country_name(std::string_view code) { return find_name(kCountries, code); }

// Builds a new object on each call, with one member per name table. The plain currency list and
// the full country code list are not part of it, as they carry no names.
nlohmann::json code_lists_json() {
  nlohmann::json bt = nlohmann::json::object();
  // The labels go through bt_label and not through names_object, so kLastBt limits what is handed
  // out. Raising that limit above 199 would add nothing by itself, because bt_label returns an
  // empty view for higher numbers.
  for (int n = 1; n <= kLastBt; ++n) {
    std::string key = "BT-" + std::to_string(n);
    std::string_view label = bt_label(key);
    // Numbers without a label are left out instead of appearing with an empty text, so a missing
    // key is the sign that a term has no label. BT-164 and BT-165 are within the limit but are
    // skipped here.
    if (!label.empty()) bt[key] = std::string(label);
  }
  nlohmann::json lists = nlohmann::json::object();
  // Moves the finished object instead of copying its entries; bt must not be used after this line.
  // The member names set here and below are what a reader of the JSON looks up, so renaming one
  // changes the output format.
  lists["bt"] = std::move(bt);
  lists["countries"] = names_object(kCountries);
  lists["eas"] = names_object(kEasSchemes);
  lists["paymentMeans"] = names_object(kPaymentMeans);
  lists["typeCodes"] = names_object(kTypeCodes);
  lists["units"] = names_object(kUnits);
  lists["vatCategories"] = names_object(kVatCategories);
  return lists;
}

}  // namespace lr
