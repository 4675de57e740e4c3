/*
 * Turns the outcome of checking one document into a German-language report: a list of check rows,
 * a verdict with title and text, and a result code. Control runs in three stages: verdict_facts
 * reduces the inputs to flags and counts, decide_result maps those to one code, and
 * build_conformance assembles the rows and has one word_ function fill in the wording for that
 * code. The PDF row builders serve both the facts and the report, so a row and the code derived
 * from it agree. No state is kept between calls, and the JSON functions at the end serialise the
 * finished report.
 */
#include "core/conformance/conformance.h"

#include <nlohmann/json.hpp>

#include "core/lib/enum_text.h"
#include "core/lib/text.h"
#include "core/official/kosit.h"
#include "core/pdf/container.h"

namespace lr {

namespace {

// These texts are written out by to_text and parsed back by doc_kind_from_text, so changing one
// breaks text that was stored or sent earlier. Count_ has no entry because it is only the
// enumerator count.
constexpr EnumTexts<DocKind> kDocKinds{{
    {DocKind::Pdf, "pdf"},
    {DocKind::Xml, "xml"},
    {DocKind::Pair, "pair"},
    {DocKind::Zugferd, "zugferd"},
    {DocKind::Empty, "empty"},
}};

constexpr EnumTexts<ConformanceStatus> kConformanceStatuses{{
    {ConformanceStatus::Valid, "valid"},
    {ConformanceStatus::Limited, "limited"},
    {ConformanceStatus::Invalid, "invalid"},
}};

// The entries follow the rank order of the enum. The texts end up in the "code" field of the JSON
// report and are also what result_code_from_text accepts.
constexpr EnumTexts<ResultCode> kResultCodes{{
    {ResultCode::Passed, "passed"},
    {ResultCode::PassedPdfDefect, "passed_pdf_defect"},
    {ResultCode::PassedContainerDefect, "passed_container_defect"},
    {ResultCode::Incomplete, "incomplete"},
    {ResultCode::ProfileNotChecked, "profile_not_checked"},
    {ResultCode::Failed, "failed"},
    {ResultCode::XmlUnreadable, "xml_unreadable"},
    {ResultCode::NoEinvoice, "no_einvoice"},
}};
// The spaces belong to the separator, so callers append it without adding their own.
constexpr std::string_view kDot = " \u00B7 ";

// The separator goes in only from the second part on, so an empty list gives an empty string and a
// single part comes back unchanged.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Collects the messages of findings whose rule is in the list, in the order of the findings and
// not of the rules. Info findings are dropped, so an empty result means that nothing above Info
// was reported for those rules, which is how the XMP and embedding rows test for a problem.
std::vector<std::string> non_info_messages(const Findings& findings, std::initializer_list<std::string_view> rules) {
  std::vector<std::string> out;
  for (const Finding& f : findings) {
    if (f.severity == Severity::Info) continue;
    for (std::string_view r : rules)
      if (f.rule == r) out.push_back(f.message);
  }
  return out;
}

bool is_zugferd1(const InvoiceFormat& format) { return format.syntax == InvoiceSyntax::Zugferd1; }

// ---- the rows ---------------------------------------------------------------

ConformanceCheck xml_row(DocKind kind, const InvoiceFormat& format) {
  // ZUGFeRD 1.0 gets its own wording here because it is CII too, but an older form that the
  // profile row treats separately.
  std::string syntax(is_zugferd1(format) ? std::string_view("CII (ZUGFeRD 1.0)") : to_text(format.syntax));
  std::string source = kind == DocKind::Zugferd ? "in der PDF eingebettet"
                       : kind == DocKind::Pair  ? "separate Datei"
                                                : "XML-Datei";
  // The status is fixed to Ok because build_conformance has already returned the unreadable report
  // when there is no validation result.
  return {"xml", "Rechnungs-XML lesbar", CheckStatus::Ok, syntax + ", " + source};
}

// Falls back to the name of the standard when the XML names no specific profile, so the sentences
// built around it do not end up with a gap.
std::string profile_or_standard(const InvoiceFormat& format) {
  return format.profile ? *format.profile : std::string(to_text(format.standard));
}

// Tests einvoiceCapable, the same flag that becomes profileChecked. A Fail row here therefore goes
// together with the code ProfileNotChecked.
ConformanceCheck profile_row(const InvoiceFormat& format) {
  if (format.einvoiceCapable)
    return {"profile", "Profil", CheckStatus::Ok,
            "Erkannte Profilkennung: " + format.label +
                ". Die Kennung allein bestätigt nicht, dass die Datei die Anforderungen dieses Profils erfüllt."};
  std::string detail;
  // The unknown standard is tested first, since there is no profile name to quote in that case. An
  // absent version compares unequal to "1.0" and so falls through to the general sentence.
  if (format.standard == InvoiceStandard::Unknown) detail = "Kein bekanntes Rechnungsprofil angegeben (BT-24).";
  else if (is_zugferd1(format) || format.version == "1.0")
    detail =
        "Profil ZUGFeRD 1.0: Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein "
        "abschließendes Prüfurteil wird nicht erteilt.";
  else
    detail = "Profil " + profile_or_standard(format) +
             ": Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes "
             "Prüfurteil wird nicht erteilt.";
  return {"profile", "Profil", CheckStatus::Fail, detail};
}

// No row when the schema was not checked for a format that is no e-invoice.
std::optional<ConformanceCheck> xsd_row(const VerdictFacts& facts, const OfficialRun& run) {
  const std::string label(to_text(Layer::Xsd));
  // A schema fault with a schema name means that the schema was chosen and violations can be
  // reported against it. Without a name the check itself did not run through, which the next
  // branch reports.
  if (facts.schemaFault && run.xsd) {
    // The fault flag comes from the findings and the count from the run, so the count may be 0
    // although a fault exists. It is then raised to 1: xsdErrors 0 gives "1 Verstoß", 3 gives "3
    // Verstöße".
    const std::uint64_t n = run.xsdErrors == 0 ? 1 : run.xsdErrors;
    return ConformanceCheck{"xsd", label, CheckStatus::Fail,
                            std::to_string(n) + " " + (n == 1 ? "Verstoß" : "Verstöße") + " gegen das Schema " +
                                *run.xsd + " – Details im Reiter „Prüfung“"};
  }
  if (facts.schemaFault)
    return ConformanceCheck{"xsd", label, CheckStatus::Fail, "Die Schemaprüfung konnte nicht durchgeführt werden."};
  // From here on there is no schema fault. A named schema means success; no name for a checkable
  // profile is the same condition as noSchema in verdict_facts, so that Fail row matches a Failed
  // code.
  if (run.xsd) return ConformanceCheck{"xsd", label, CheckStatus::Ok, "Aufbau entspricht dem Schema " + *run.xsd};
  if (facts.profileChecked)
    return ConformanceCheck{"xsd", label, CheckStatus::Fail,
                            "Wurzelelement oder Namensraum entspricht weder UBL 2.1 (Invoice/CreditNote) noch "
                            "UN/CEFACT CII – die Datei ist keine normgerechte R-Udizodod und kann nicht geprüft "
                            "werden."};
  return std::nullopt;
}

// The branches go from worst to mildest: errors, warnings, a clean official run, a note on why the
// official rules did not run, and last a clean result of the remaining rules. Errors are counted
// from all layers but the schema, so this row can fail even when the official rules were not
// applied.
ConformanceCheck rules_row(const VerdictFacts& facts, const OfficialRun& run, bool xrechnung,
                           const std::string& scenario_title) {
  std::string label = run.applied ? (xrechnung ? "Offizielle Regeln CEN + KoSIT" : "Offizielle Regeln EN 16931 (CEN)")
                                  : (xrechnung ? "Regeln EN 16931 / XRechnung" : "Regeln EN 16931");
  std::string suffix;
  if (run.applied) {
    std::vector<std::string> names;
    // Cuts the bracketed addition off a rule set name: "Set A (1.2)" becomes "Set A". Without " ("
    // find returns npos and substr keeps the whole name.
    for (const std::string& n : run.ruleSets) names.push_back(n.substr(0, n.find(" (")));
    suffix = " (" + join(names, ", ") + ")";
    // The plain "XRechnung" scenario is left out because it would add nothing; only a different
    // scenario title is worth showing.
    if (!scenario_title.empty() && scenario_title != "XRechnung")
      suffix += std::string(kDot) + "Prüfszenario " + scenario_title;
  }
  if (facts.ruleErrors > 0)
    return {"rules", label, CheckStatus::Fail,
            std::to_string(facts.ruleErrors) + " Fehler – Details im Reiter „Prüfung“" + suffix};
  if (facts.ruleWarnings > 0)
    return {"rules", label, CheckStatus::Warn,
            "keine Fehler, " + std::to_string(facts.ruleWarnings) + " Hinweis(e)" + suffix};
  if (run.applied)
    return {"rules", label, CheckStatus::Ok,
            "alle Regeln erfüllt – " + std::to_string(run.evaluated) + " Prüfungen" + suffix};
  if (run.note) return {"rules", label, CheckStatus::Skip, *run.note};
  return {"rules", label, CheckStatus::Ok, "keine Verstöße gegen die geprüften Regeln"};
}

// Works in two steps. The declared PDF/A part is judged first, and only if it is acceptable do the
// individual checks decide whether the file lives up to the declaration. Encryption comes before
// both, as it rules out PDF/A whatever the metadata says.
ConformanceCheck pdfa_row(const PdfInfo& pdf) {
  ConformanceCheck row{"pdfa", "PDF/A-3", CheckStatus::Ok, ""};
  if (pdf.encrypted) {
    row.status = CheckStatus::Fail;
    row.detail = "Die PDF ist verschlüsselt – in PDF/A nicht zulässig.";
  } else if (!pdf.pdfaPart) {
    row.status = CheckStatus::Fail;
    row.detail = "Die PDF ist nicht als PDF/A-3 gekennzeichnet.";
  } else if (*pdf.pdfaPart == "4") {
    row.detail = "PDF/A-4 (ab ZUGFeRD 2.3 zulässig)";
  } else if (*pdf.pdfaPart == "3") {
    // Part "3" with conformance "B" gives "PDF/A-3b"; without a conformance level it stays
    // "PDF/A-3".
    row.detail = "PDF/A-3" + (pdf.pdfaConformance ? unicode_lower(*pdf.pdfaConformance) : std::string());
  } else {
    row.status = CheckStatus::Fail;
    row.detail = "Die PDF ist als PDF/A-" + *pdf.pdfaPart + " gekennzeichnet, verlangt ist PDF/A-3.";
  }
  // The code below reuses row.detail as the name of the declared level, so it must not run once
  // detail holds an error sentence.
  if (row.status != CheckStatus::Ok) return row;
  std::vector<std::string> failed;
  for (const PdfaCheck& g : pdf.pdfaChecks)
    if (g.status == CheckStatus::Fail) failed.push_back(g.label + " – " + g.detail);
  if (!failed.empty()) {
    row.status = CheckStatus::Fail;
    // Wraps the level set above: "PDF/A-3b" becomes "Als PDF/A-3b gekennzeichnet, aber nicht
    // konform: " followed by the failed checks.
    row.detail = "Als " + row.detail + " gekennzeichnet, aber nicht konform: " + join(failed, kDot);
  } else {
    row.detail += " – " + std::to_string(pdf.pdfaChecks.size()) + " Prüfpunkte nach ISO 19005-3 erfüllt";
  }
  return row;
}

// Only XMP-01 makes the row fail. XMP-02 and XMP-03 yield Warn, which verdict_facts does not count
// as xmpFailed, so they leave the result code alone.
ConformanceCheck xmp_row(const PdfInfo& pdf, const Findings& container) {
  ConformanceCheck row{"xmp", "ZUGFeRD-Metadaten (XMP)", CheckStatus::Ok, ""};
  if (!non_info_messages(container, {"XMP-01"}).empty()) {
    row.status = CheckStatus::Fail;
    row.detail = "Die Kennzeichnung als ZUGFeRD/Factur-X in den PDF-Metadaten fehlt.";
  } else if (auto m = non_info_messages(container, {"XMP-02", "XMP-03"}); !m.empty()) {
    row.status = CheckStatus::Warn;
    row.detail = join(m, " ");
  } else {
    row.detail = pdf.fxConformanceLevel.value_or("");
    if (pdf.fxVersion) row.detail += ", Version " + *pdf.fxVersion;
  }
  return row;
}

// Any non-info AF finding or an unexpected file name makes the row fail; there is no warning level
// here. Both kinds of problem are gathered in one list so that the detail shows them together.
ConformanceCheck embed_row(const PdfInfo& pdf, const Findings& container) {
  ConformanceCheck row{"embed", "Einbettung der XML", CheckStatus::Ok, ""};
  auto messages = non_info_messages(container, {"AF-01", "AF-02", "AF-03"});
  std::string name;
  // The attachment index is optional and is checked against the list before use. If it is absent
  // or out of range, name stays empty, fails the name test below and so makes the row fail.
  if (pdf.invoiceAttachment && *pdf.invoiceAttachment < pdf.attachments.size())
    name = pdf.attachments[*pdf.invoiceAttachment].name;
  // The comparison ignores case, so "Factur-X.xml" is accepted, while the detail still shows the
  // name as it is in the PDF.
  const std::string lname = unicode_lower(name);
  if (lname != "factur-x.xml" && lname != "xrechnung.xml" && lname != "zugferd-invoice.xml")
    messages.push_back("Dateiname „" + name + "“ statt „factur-x.xml“ bzw. „zugferd-invoice.xml“.");
  if (!messages.empty()) {
    row.status = CheckStatus::Fail;
    row.detail = join(messages, " ");
  } else {
    row.detail = name;
  }
  return row;
}

// ---- the verdict texts ------------------------------------------------------

ConformanceReport no_structured_data() {
  ConformanceReport r;
  r.checks.push_back({"xml", "Strukturierte Rechnungsdaten (XML)", CheckStatus::Fail,
                      "In dieser PDF wurde keine eingebettete Rechnungs-XML erkannt."});
  r.status = ConformanceStatus::Invalid;
  r.title = "Keine strukturierten Rechnungsdaten erkannt";
  r.text =
      "In dieser PDF wurden keine strukturierten Rechnungsdaten erkannt. Für Deutschland gilt: Eine "
      "Rechnung, die ausschließlich als unstrukturiertes PDF vorliegt, ist eine ‚sonstige Rechnung‘ und "
      "keine R-Udizodod im Sinne von § 14 des Umsatzsteuergesetzes. Ob das Dokument überhaupt eine "
      "Rechnung ist oder strukturierte Daten separat übermittelt wurden, ergibt sich daraus nicht.";
  r.code = ResultCode::NoEinvoice;
  return r;
}

// Uses the given error as the row detail and a general sentence if there is none. Like the report
// for missing data, it carries a single row.
ConformanceReport xml_unreadable(const std::optional<std::string>& error) {
  ConformanceReport r;
  r.checks.push_back({"xml", "Rechnungs-XML lesbar", CheckStatus::Fail,
                      error ? *error : std::string("Die XML konnte nicht gelesen werden.")});
  r.status = ConformanceStatus::Invalid;
  r.title = "Technische Prüfung: Rechnungs-XML nicht lesbar";
  r.text =
      "Die Rechnungs-XML ist fehlerhaft oder hat kein unterstütztes Format. Bitte beim Rechnungssteller "
      "eine korrekte R-Udizodod anfordern.";
  r.code = ResultCode::XmlUnreadable;
  return r;
}

// Names the document for the title of a passed result. An XRechnung of version "3.0" in the CVD
// scenario becomes "XRechnung 3.0 (CVD)"; scenario titles other than the two tested add nothing.
std::string document_label(DocKind kind, const InvoiceFormat& format, const std::string& scenario_title) {
  if (format.standard != InvoiceStandard::XRechnung)
    return kind == DocKind::Zugferd ? "ZUGFeRD/Factur-X-Rechnung" : "R-Udizodod (EN 16931)";
  std::string label = "XRechnung";
  if (format.version) label += " " + *format.version;
  if (scenario_title == "XRechnung CVD") label += " (CVD)";
  else if (scenario_title == "XRechnung Extension") label += " (Extension)";
  return label;
}

// The status is Limited and not Invalid because the rules do not fully cover the profile, so
// neither a pass nor a failure can be claimed.
void word_profile_not_checked(ConformanceReport& rep, const InvoiceFormat& format) {
  rep.status = ConformanceStatus::Limited;
  const bool unknown = format.standard == InvoiceStandard::Unknown;
  rep.title = unknown ? "Kein bekanntes R-Udizododsprofil – kein abschließendes Prüfurteil"
                      : "Profil erkannt, durch dieses Programm nicht vollständig geprüft – kein abschließendes "
                        "Prüfurteil";
  std::string why;
  if (unknown) why = "Die XML nennt kein Profil, das dieses Programm prüfen kann.";
  else if (format.version == "1.0")
    why = "ZUGFeRD 1.0 beruht nicht auf der EN 16931; deren Regeln werden daher nicht angewendet.";
  else
    why = "Das Profil „" + profile_or_standard(format) +
          "“ enthält nicht alle Rechnungsangaben der EN 16931; deren Regeln werden daher nicht vollständig "
          "angewendet.";
  rep.text = why +
             " Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes "
             "Prüfurteil wird nicht erteilt. Ob die Datei die Voraussetzungen einer R-Udizodod nach § 14 UStG "
             "erfüllt, ergibt sich aus dieser Prüfung nicht.";
}

void word_failed(ConformanceReport& rep, const VerdictFacts& facts, DocKind kind, bool xrechnung) {
  rep.status = ConformanceStatus::Invalid;
  rep.title =
      std::string("Technische Prüfung: Fehler festgestellt – ") + (kind == DocKind::Zugferd ? "ZUGFeRD / Factur-X"
                                                                   : xrechnung              ? "XRechnung"
                                                                                            : "R-Udizodod (EN 16931)");
  // The code Failed needs a rule error or a structure fault, so with zero rule errors the else
  // branch rests on a structure fault. With 2 errors and a fault, one sentence names both.
  if (facts.ruleErrors > 0)
    rep.text = "Die XML verletzt " + std::to_string(facts.ruleErrors) + " geprüfte Regel(n) der EN 16931" +
               (xrechnung ? " bzw. XRechnung" : "") +
               (facts.structureFault() ? " und ist nicht schemakonform (XSD)" : "") + ".";
  else rep.text = "Die XML ist nicht schemakonform aufgebaut (XML-Schema/XSD).";
  rep.text += " Bitte beim Rechnungssteller eine korrigierte Rechnung anfordern.";
}

void word_incomplete(ConformanceReport& rep, const OfficialRun& run) {
  rep.status = ConformanceStatus::Limited;
  rep.title = run.timedOut ? "Technische Prüfung unvollständig – Zeitlimit erreicht; keine abschließende Bewertung"
                           : "Technische Prüfung unvollständig";
  // Incomplete arises in two ways: the rules were not applied, explained by the run's note if it
  // has one, or they were applied and some could not be evaluated. In the second case unevaluable
  // is above 0, so the number shown is meaningful. A timeout changes only the title.
  std::string why = !run.applied
                        ? run.note.value_or("Die offiziellen Regeln konnten auf diese Datei nicht angewendet werden.")
                        : std::to_string(run.unevaluable) +
                              " Regelprüfung(en) konnten auf diese Datei nicht ausgewertet werden (Details im "
                              "Reiter „Prüfung“).";
  rep.text =
      "Es wurden keine Fehler gefunden, aber nicht alle vorgesehenen Prüfungen konnten ausgeführt werden: " + why +
      " Das Ergebnis ist daher keine Bestätigung der Normkonformität.";
}

// Chosen when the PDF/A row is the only one of the three PDF rows that failed. The text therefore
// keeps the XML data apart from the carrier file.
void word_pdf_defect(ConformanceReport& rep) {
  rep.status = ConformanceStatus::Limited;
  rep.title = "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)";
  rep.text =
      "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Der festgestellte PDF/A-3-Fehler "
      "betrifft die PDF-Datei; er ist kein festgestellter Fehler der XML-Rechnungsdaten. Dass die Rechnung neu "
      "ausgestellt werden muss, lässt sich aus diesem Befund allein nicht ableiten. Formal entspricht die Datei "
      "nicht der ZUGFeRD/Factur-X-Spezifikation (PDF/A-3 vorausgesetzt); andere Programme können sie deshalb "
      "eventuell nicht verarbeiten. Sie können den Rechnungssteller um Korrektur bitten.";
}

void word_container_defect(ConformanceReport& rep, const VerdictFacts& facts) {
  rep.status = ConformanceStatus::Limited;
  // decide_result picks this code only when the XMP or embedding row failed, so the list is never
  // empty. XMP and PDF/A failing together give "ZUGFeRD-Kennzeichnung (XMP), PDF/A-3".
  std::vector<std::string> labels;
  if (facts.xmpFailed) labels.push_back("ZUGFeRD-Kennzeichnung (XMP)");
  if (facts.embedFailed) labels.push_back("Einbettung der XML");
  if (facts.pdfaFailed) labels.push_back("PDF/A-3");
  const std::string failed = join(labels, ", ");
  rep.title = "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft: " + failed;
  rep.text =
      "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Die ZUGFeRD-Datei selbst ist "
      "fehlerhaft (" +
      failed +
      "): Davon hängt ab, ob die Rechnungsdaten als ZUGFeRD-R-Udizodod erkannt und zugeordnet werden. Bitte "
      "beim Rechnungssteller eine korrigierte Datei anfordern.";
}

void word_passed(ConformanceReport& rep, const VerdictFacts& facts, DocKind kind, const std::string& doc_label) {
  rep.status = ConformanceStatus::Valid;
  // anyWarning is wider than ruleWarnings: it includes warnings from every layer and the PROFIL
  // note. The title can thus mention hints while the rules row is Ok.
  const bool warned = facts.anyWarning;
  rep.title = (warned ? "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – "
                      : "Technische Prüfung: keine Fehler im geprüften Umfang – ") +
              doc_label;
  const bool zf = kind == DocKind::Zugferd;
  // The explicit std::string starts the chain, because two string literals cannot be joined with
  // +.
  rep.text = std::string(
                 "Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
                 "hier aufgeführten Schema- und Regelprüfungen bestanden") +
             (zf ? ", die PDF die aufgeführten ZUGFeRD-Prüfungen zu PDF/A-3, Metadaten und Einbettung" : "") + "." +
             (warned ? " Bitte beachten Sie die Hinweise." : "") +
             " Das bestätigt keine inhaltliche Richtigkeit der Rechnung." +
             (zf ? " Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden R-Udizododen die "
                   "strukturierten Rechnungsdaten maßgeblich. Abweichende Angaben im PDF-Bildteil können "
                   "zusätzliche steuerliche Folgen haben und sollten mit dem Rechnungssteller geklärt werden. Das "
                   "technische Prüfergebnis ist keine steuerliche Freigabe."
                 : "");
}

}  // namespace

std::string_view to_text(DocKind k) { return enum_to_text(kDocKinds, k); }
std::optional<DocKind> doc_kind_from_text(std::string_view text) { return enum_from_text(kDocKinds, text); }
std::string_view to_text(ConformanceStatus s) { return enum_to_text(kConformanceStatuses, s); }
std::string_view to_text(ResultCode c) { return enum_to_text(kResultCodes, c); }
std::optional<ResultCode> result_code_from_text(std::string_view text) { return enum_from_text(kResultCodes, text); }

// Reduces the inputs to the facts that decide_result reads. validation and pdf may be null; the
// container findings matter only for a hybrid PDF.
VerdictFacts verdict_facts(DocKind kind, const ValidationResult* validation,
                           const std::optional<std::string>& xml_error, const PdfInfo* pdf, const Findings& container) {
  VerdictFacts facts;
  // A plain PDF has no invoice data, nor has a pair or hybrid with neither a result nor an error.
  // A document of kind Xml counts as structured even then, so it ends as XmlUnreadable and not as
  // NoEinvoice.
  facts.structuredData = !(kind == DocKind::Pdf || (!validation && !xml_error && kind != DocKind::Xml));
  // An invoice XML that was there but not loaded is no plain PDF.
  if (kind == DocKind::Pdf && pdf && refused_invoice_xml(*pdf)) facts.structuredData = true;
  facts.xmlReadable = validation != nullptr;
  // The remaining facts keep their defaults. That is enough, because decide_result returns on one
  // of its first two tests in these cases.
  if (!facts.structuredData || !validation) return facts;

  const InvoiceFormat& format = validation->invoice.format;
  const OfficialRun& run = validation->official;
  facts.profileChecked = format.einvoiceCapable;
  for (const Finding& f : validation->findings) {
    // Schema errors are left out of this count and set schemaFault instead, so the report can word
    // the two separately.
    if (f.severity == Severity::Error && f.layer != Layer::Xsd) ++facts.ruleErrors;
    // A PROFIL warning is the own rules' note on the profile, not a rule of the official sets.
    if (f.severity == Severity::Warning && (f.layer == Layer::Cen || f.layer == Layer::Kosit) && f.rule != "PROFIL")
      ++facts.ruleWarnings;
    if (f.severity == Severity::Error && f.layer == Layer::Xsd) facts.schemaFault = true;
    if (f.severity == Severity::Warning) facts.anyWarning = true;
  }
  // Limited to checkable profiles, since for others a missing schema is expected and the profile
  // itself already decides the result.
  facts.noSchema = !facts.schemaFault && !run.xsd && format.einvoiceCapable;
  // A run that was applied but evaluated 0 checks would otherwise look like a pass without errors.
  // It counts as a structure fault and leads to Failed.
  facts.nothingEvaluated = format.einvoiceCapable && run.applied && run.evaluated == 0;
  facts.rulesApplied = run.applied;
  facts.unevaluable = run.unevaluable;
  // Builds the rows just for their status, so the criteria for a failed PDF part exist in one
  // place. For other kinds the three flags stay false even if a PDF is given.
  if (kind == DocKind::Zugferd && pdf) {
    facts.pdfaFailed = pdfa_row(*pdf).status == CheckStatus::Fail;
    facts.xmpFailed = xmp_row(*pdf, container).status == CheckStatus::Fail;
    facts.embedFailed = embed_row(*pdf, container).status == CheckStatus::Fail;
  }
  return facts;
}

// The first matching test wins, so the order is part of the rule. It is not simply the rank order
// of the enum: an unchecked profile comes before Failed, so a file with such a profile and 3 rule
// errors is still ProfileNotChecked. Incomplete comes before the PDF defects, because their texts
// state that the XML passed.
ResultCode decide_result(const VerdictFacts& f) {
  if (!f.structuredData) return ResultCode::NoEinvoice;
  if (!f.xmlReadable) return ResultCode::XmlUnreadable;
  if (!f.profileChecked) return ResultCode::ProfileNotChecked;
  if (f.structureFault() || f.ruleErrors > 0) return ResultCode::Failed;
  if (!f.rulesApplied || f.unevaluable > 0) return ResultCode::Incomplete;
  if (f.pdfaFailed && !f.xmpFailed && !f.embedFailed) return ResultCode::PassedPdfDefect;
  if (f.pdfaFailed || f.xmpFailed || f.embedFailed) return ResultCode::PassedContainerDefect;
  return ResultCode::Passed;
}

ConformanceReport build_conformance(DocKind kind, const ValidationResult* validation,
                                    const std::optional<std::string>& xml_error, const PdfInfo* pdf,
                                    const Findings& container) {
  const VerdictFacts facts = verdict_facts(kind, validation, xml_error, pdf, container);
  const ResultCode code = decide_result(facts);
  if (code == ResultCode::NoEinvoice) return no_structured_data();
  // An error from reading the XML takes precedence. Without one, the reason why the PDF's invoice
  // XML was refused is used, provided there is a PDF to ask.
  if (code == ResultCode::XmlUnreadable)
    return xml_unreadable(xml_error || !pdf ? xml_error : refused_invoice_xml(*pdf));

  // validation is not null here: a null pointer leaves xmlReadable false, and both codes that can
  // follow from that have returned above.
  const InvoiceFormat& format = validation->invoice.format;
  const OfficialRun& run = validation->official;
  const bool xrechnung = format.standard == InvoiceStandard::XRechnung;
  // If no scenario matches the format, the title stays empty, and both the rules row and the
  // document label then leave it out.
  const auto scenario = kosit_severity(format);
  const std::string scenario_title = scenario ? std::string(scenario->title) : std::string();

  ConformanceReport rep;
  rep.code = code;
  rep.xmlAuthoritative = format.einvoiceCapable;
  // The rows appear in the report in the order they are added: XML, profile, schema, rules, then
  // the three PDF rows of a hybrid document.
  rep.checks.push_back(xml_row(kind, format));
  rep.checks.push_back(profile_row(format));
  if (auto row = xsd_row(facts, run)) rep.checks.push_back(std::move(*row));
  rep.checks.push_back(rules_row(facts, run, xrechnung, scenario_title));
  if (kind == DocKind::Zugferd && pdf) {
    rep.checks.push_back(pdfa_row(*pdf));
    rep.checks.push_back(xmp_row(*pdf, container));
    rep.checks.push_back(embed_row(*pdf, container));
  }

  // There is no default branch, so a compiler with switch warnings enabled points out a newly
  // added result code that has no wording yet.
  switch (code) {
    case ResultCode::ProfileNotChecked: word_profile_not_checked(rep, format); break;
    case ResultCode::Failed: word_failed(rep, facts, kind, xrechnung); break;
    case ResultCode::Incomplete: word_incomplete(rep, run); break;
    case ResultCode::PassedPdfDefect: word_pdf_defect(rep); break;
    case ResultCode::PassedContainerDefect: word_container_defect(rep, facts); break;
    case ResultCode::Passed: word_passed(rep, facts, kind, document_label(kind, format, scenario_title)); break;
    case ResultCode::NoEinvoice:
    case ResultCode::XmlUnreadable:  // answered above
    case ResultCode::Count_: break;
  }
  return rep;
}

nlohmann::json to_json(const ConformanceCheck& c) {
  return nlohmann::json{{"id", c.id}, {"label", c.label}, {"status", to_text(c.status)}, {"detail", c.detail}};
}

nlohmann::json to_json(const ConformanceReport& r) {
  // Created as an array explicitly, because a default-constructed json value is null and a report
  // without rows would then be written as null instead of [].
  nlohmann::json checks = nlohmann::json::array();
  for (const auto& c : r.checks) checks.push_back(to_json(c));
  return nlohmann::json{{"status", to_text(r.status)},
                        {"title", r.title},
                        {"text", r.text},
                        {"checks", checks},
                        {"code", to_text(r.code)},
                        {"xmlAuthoritative", r.xmlAuthoritative}};
}

}  // namespace lr
