/*
 * Builds the text that states what the checks cover, inserting the versions from
 * embedded_versions. The text is put together on the first call and kept in a function-local
 * static, so later calls return the same string and callers may hold the reference.
 */
#include "core/validate/scope.h"

#include "core/artefacts/embedded.h"

namespace lr {

const std::string& scope_statement() {
  // Names the versions of the rule texts actually carried, not fixed numbers.
  static const std::string text = [] {
    const auto& v = embedded_versions();
    return "XML-Schemaprüfung (UBL 2.1 bzw. UN/CEFACT CII D16B – ohne profilspezifische "
           "FeRD-Schemata); eigene Ausführung der veröffentlichten Schematron-Regeln EN 16931 " +
           v.en16931 + " (CEN) und XRechnung " + v.xrechnungSchematron + " für XRechnung " + v.xrechnung +
           " (KoSIT) – in Sonderfällen sind Abweichungen vom offiziellen Validator möglich; bei "
           "ZUGFeRD/Factur-X Teilprüfung ausgewählter PDF/A-3-Anforderungen (ISO 19005-3); "
           "ergänzt um LORVA-Plausibilitätsprüfungen";
  }();
  return text;
}

}  // namespace lr
