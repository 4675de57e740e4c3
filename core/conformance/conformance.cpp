#include "core/conformance/conformance.h"

#include <nlohmann/json.hpp>

#include "core/lib/enum_text.h"
#include "core/lib/text.h"
#include "core/official/kosit.h"

namespace lr {

namespace {

constexpr EnumTexts<DocKind, 5> kDocKinds{{
    {DocKind::Pdf, "pdf"},
    {DocKind::Xml, "xml"},
    {DocKind::Pair, "pair"},
    {DocKind::Zugferd, "zugferd"},
    {DocKind::Empty, "empty"},
}};

constexpr EnumTexts<CheckStatus, 4> kCheckStatuses{{
    {CheckStatus::Ok, "ok"},
    {CheckStatus::Warn, "warn"},
    {CheckStatus::Fail, "fail"},
    {CheckStatus::Skip, "skip"},
}};

constexpr EnumTexts<ConformanceStatus, 3> kConformanceStatuses{{
    {ConformanceStatus::Valid, "valid"},
    {ConformanceStatus::Limited, "limited"},
    {ConformanceStatus::Invalid, "invalid"},
}};

constexpr EnumTexts<ResultCode, kResultCodeCount> kResultCodes{{
    {ResultCode::Passed, "passed"},
    {ResultCode::PassedPdfDefect, "passed_pdf_defect"},
    {ResultCode::PassedContainerDefect, "passed_container_defect"},
    {ResultCode::Incomplete, "incomplete"},
    {ResultCode::ProfileNotChecked, "profile_not_checked"},
    {ResultCode::Failed, "failed"},
    {ResultCode::XmlUnreadable, "xml_unreadable"},
    {ResultCode::NoEinvoice, "no_einvoice"},
}};
constexpr std::string_view kDot = " \u00B7 ";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

const ConformanceCheck* row(const std::vector<ConformanceCheck>& checks, std::string_view id) {
  for (const auto& c : checks)
    if (c.id == id) return &c;
  return nullptr;
}

std::vector<std::string> non_info_messages(const Findings& findings,
                                           std::initializer_list<std::string_view> rules) {
  std::vector<std::string> out;
  for (const Finding& f : findings) {
    if (f.severity == Severity::Info) continue;
    for (std::string_view r : rules)
      if (f.rule == r) out.push_back(f.message);
  }
  return out;
}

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

}  // namespace

std::string_view to_text(DocKind k) { return enum_to_text(kDocKinds, k); }
std::optional<DocKind> doc_kind_from_text(std::string_view text) { return enum_from_text(kDocKinds, text); }
std::string_view to_text(CheckStatus s) { return enum_to_text(kCheckStatuses, s); }
std::optional<CheckStatus> check_status_from_text(std::string_view text) {
  return enum_from_text(kCheckStatuses, text);
}
std::string_view to_text(ConformanceStatus s) { return enum_to_text(kConformanceStatuses, s); }
std::string_view to_text(ResultCode c) { return enum_to_text(kResultCodes, c); }
std::optional<ResultCode> result_code_from_text(std::string_view text) { return enum_from_text(kResultCodes, text); }

ConformanceReport build_conformance(DocKind kind, const ValidationResult* validation,
                                    const std::optional<std::string>& xml_error, const PdfInfo* pdf,
                                    const Findings& findings) {
  if (kind == DocKind::Pdf || (!validation && !xml_error && kind != DocKind::Xml)) return no_structured_data();
  if (!validation) return xml_unreadable(xml_error);

  const InvoiceFormat& F = validation->invoice.format;
  const OfficialRun& R = validation->official;
  const Findings& V = validation->findings;
  const bool hybrid = kind == DocKind::Zugferd && pdf != nullptr;
  const bool xrechnung = F.standard == "XRechnung";

  unsigned E = 0, W = 0;
  bool schema_fault = false, structure = false, any_warning = false;
  for (const Finding& f : V) {
    if (f.severity == Severity::Error && f.layer != Layer::Xsd) ++E;
    if (f.severity == Severity::Warning && (f.layer == Layer::Cen || f.layer == Layer::Kosit) &&
        f.rule != "PROFIL")
      ++W;
    if (f.severity == Severity::Error && f.layer == Layer::Xsd) schema_fault = true;
    if (f.severity == Severity::Warning) any_warning = true;
  }

  ConformanceReport rep;
  auto& checks = rep.checks;

  // xml
  {
    std::string syntax = starts_with(F.syntax, "ZUGFeRD 1") ? "CII (ZUGFeRD 1.0)" : F.syntax;
    std::string source = kind == DocKind::Zugferd ? "in der PDF eingebettet" : kind == DocKind::Pair ? "separate Datei" : "XML-Datei";
    checks.push_back({"xml", "Rechnungs-XML lesbar", CheckStatus::Ok, syntax + ", " + source});
  }

  // profile
  const std::string profile_or_standard = F.profile ? *F.profile : F.standard;
  if (F.einvoiceCapable) {
    checks.push_back({"profile", "Profil", CheckStatus::Ok,
                      "Erkannte Profilkennung: " + F.label +
                          ". Die Kennung allein bestätigt nicht, dass die Datei die Anforderungen dieses "
                          "Profils erfüllt."});
  } else {
    std::string detail;
    if (F.standard == "unbekannt")
      detail = "Kein bekanntes Rechnungsprofil angegeben (BT-24).";
    else if (starts_with(F.syntax, "ZUGFeRD 1") || F.version == "1.0")
      detail =
          "Profil ZUGFeRD 1.0: Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein "
          "abschließendes Prüfurteil wird nicht erteilt.";
    else
      detail = "Profil " + profile_or_standard +
               ": Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes "
               "Prüfurteil wird nicht erteilt.";
    checks.push_back({"profile", "Profil", CheckStatus::Fail, detail});
  }

  // xsd
  if (schema_fault && R.xsd) {
    std::uint64_t n = R.xsdErrors == 0 ? 1 : R.xsdErrors;
    checks.push_back({"xsd", "XML-Schema (XSD)", CheckStatus::Fail,
                      std::to_string(n) + " " + (n == 1 ? "Verstoß" : "Verstöße") + " gegen das Schema " + *R.xsd +
                          " – Details im Reiter „Prüfung“"});
    structure = true;
  } else if (schema_fault) {
    checks.push_back({"xsd", "XML-Schema (XSD)", CheckStatus::Fail, "Die Schemaprüfung konnte nicht durchgeführt werden."});
    structure = true;
  } else if (R.xsd) {
    checks.push_back({"xsd", "XML-Schema (XSD)", CheckStatus::Ok, "Aufbau entspricht dem Schema " + *R.xsd});
  } else if (F.einvoiceCapable) {
    checks.push_back({"xsd", "XML-Schema (XSD)", CheckStatus::Fail,
                      "Wurzelelement oder Namensraum entspricht weder UBL 2.1 (Invoice/CreditNote) noch UN/CEFACT "
                      "CII – die Datei ist keine normgerechte R-Udizodod und kann nicht geprüft werden."});
    structure = true;
  }
  if (F.einvoiceCapable && R.applied && R.evaluated == 0) structure = true;

  // rules
  const auto scenario = kosit_severity(F);
  const std::string scenario_title = scenario ? std::string(scenario->title) : std::string();
  {
    std::string label = R.applied ? (xrechnung ? "Offizielle Regeln CEN + KoSIT" : "Offizielle Regeln EN 16931 (CEN)")
                                  : (xrechnung ? "Regeln EN 16931 / XRechnung" : "Regeln EN 16931");
    std::string suffix;
    if (R.applied) {
      std::vector<std::string> names;
      for (const std::string& n : R.ruleSets) names.push_back(n.substr(0, n.find(" (")));
      suffix = " (" + join(names, ", ") + ")";
      if (!scenario_title.empty() && scenario_title != "XRechnung")
        suffix += std::string(kDot) + "Prüfszenario " + scenario_title;
    }
    if (E > 0)
      checks.push_back({"rules", label, CheckStatus::Fail, std::to_string(E) + " Fehler – Details im Reiter „Prüfung“" + suffix});
    else if (W > 0)
      checks.push_back({"rules", label, CheckStatus::Warn, "keine Fehler, " + std::to_string(W) + " Hinweis(e)" + suffix});
    else if (R.applied)
      checks.push_back({"rules", label, CheckStatus::Ok, "alle Regeln erfüllt – " + std::to_string(R.evaluated) + " Prüfungen" + suffix});
    else if (R.note)
      checks.push_back({"rules", label, CheckStatus::Skip, *R.note});
    else
      checks.push_back({"rules", label, CheckStatus::Ok, "keine Verstöße gegen die geprüften Regeln"});
  }

  // hybrid rows
  bool container_defect = false;
  if (hybrid) {
    ConformanceCheck pdfa{"pdfa", "PDF/A-3", CheckStatus::Ok, ""};
    if (pdf->encrypted) {
      pdfa.status = CheckStatus::Fail;
      pdfa.detail = "Die PDF ist verschlüsselt – in PDF/A nicht zulässig.";
    } else if (!pdf->pdfaPart) {
      pdfa.status = CheckStatus::Fail;
      pdfa.detail = "Die PDF ist nicht als PDF/A-3 gekennzeichnet.";
    } else if (*pdf->pdfaPart == "4") {
      pdfa.detail = "PDF/A-4 (ab ZUGFeRD 2.3 zulässig)";
    } else if (*pdf->pdfaPart == "3") {
      pdfa.detail = "PDF/A-3" + (pdf->pdfaConformance ? unicode_lower(*pdf->pdfaConformance) : std::string());
    } else {
      pdfa.status = CheckStatus::Fail;
      pdfa.detail = "Die PDF ist als PDF/A-" + *pdf->pdfaPart + " gekennzeichnet, verlangt ist PDF/A-3.";
    }
    if (pdfa.status == CheckStatus::Ok) {
      std::vector<std::string> failed;
      for (const PdfaCheck& g : pdf->pdfaChecks)
        if (g.status == "fail") failed.push_back(g.label + " – " + g.detail);
      if (!failed.empty()) {
        pdfa.status = CheckStatus::Fail;
        pdfa.detail = "Als " + pdfa.detail + " gekennzeichnet, aber nicht konform: " + join(failed, kDot);
      } else {
        pdfa.detail += " – " + std::to_string(pdf->pdfaChecks.size()) + " Prüfpunkte nach ISO 19005-3 erfüllt";
      }
    }
    checks.push_back(pdfa);

    ConformanceCheck xmp{"xmp", "ZUGFeRD-Metadaten (XMP)", CheckStatus::Ok, ""};
    if (!non_info_messages(findings, {"XMP-01"}).empty()) {
      xmp.status = CheckStatus::Fail;
      xmp.detail = "Die Kennzeichnung als ZUGFeRD/Factur-X in den PDF-Metadaten fehlt.";
    } else if (auto m = non_info_messages(findings, {"XMP-02", "XMP-03"}); !m.empty()) {
      xmp.status = CheckStatus::Warn;
      xmp.detail = join(m, " ");
    } else {
      xmp.detail = pdf->fxConformanceLevel.value_or("");
      if (pdf->fxVersion) xmp.detail += ", Version " + *pdf->fxVersion;
    }
    checks.push_back(xmp);

    ConformanceCheck embed{"embed", "Einbettung der XML", CheckStatus::Ok, ""};
    auto messages = non_info_messages(findings, {"AF-01", "AF-02", "AF-03"});
    std::string name;
    if (pdf->invoiceAttachment && *pdf->invoiceAttachment < pdf->attachments.size())
      name = pdf->attachments[*pdf->invoiceAttachment].name;
    const std::string lname = unicode_lower(name);
    if (lname != "factur-x.xml" && lname != "xrechnung.xml" && lname != "zugferd-invoice.xml")
      messages.push_back("Dateiname „" + name + "“ statt „factur-x.xml“ bzw. „zugferd-invoice.xml“.");
    if (!messages.empty()) {
      embed.status = CheckStatus::Fail;
      embed.detail = join(messages, " ");
    } else {
      embed.detail = name;
    }
    checks.push_back(embed);
    container_defect = pdfa.status == CheckStatus::Fail || xmp.status == CheckStatus::Fail || embed.status == CheckStatus::Fail;
  }

  // document label
  std::string doc_label;
  if (xrechnung) {
    doc_label = "XRechnung";
    if (F.version) doc_label += " " + *F.version;
    if (scenario_title == "XRechnung CVD") doc_label += " (CVD)";
    else if (scenario_title == "XRechnung Extension") doc_label += " (Extension)";
  } else {
    doc_label = kind == DocKind::Zugferd ? "ZUGFeRD/Factur-X-Rechnung" : "R-Udizodod (EN 16931)";
  }

  const std::string closing =
      " Für dieses Profil wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes Prüfurteil "
      "wird nicht erteilt. Ob die Datei die Voraussetzungen einer R-Udizodod nach § 14 UStG erfüllt, ergibt sich "
      "aus dieser Prüfung nicht.";
  auto failed = [&](std::string_view id) {
    const ConformanceCheck* c = row(checks, id);
    return c && c->status == CheckStatus::Fail;
  };

  if (!F.einvoiceCapable) {
    rep.status = ConformanceStatus::Limited;
    rep.code = ResultCode::ProfileNotChecked;
    rep.title = F.standard == "unbekannt"
                    ? "Kein bekanntes R-Udizododsprofil – kein abschließendes Prüfurteil"
                    : "Profil erkannt, durch dieses Programm nicht vollständig geprüft – kein abschließendes Prüfurteil";
    std::string why;
    if (F.standard == "unbekannt")
      why = "Die XML nennt kein Profil, das dieses Programm prüfen kann.";
    else if (F.version == "1.0")
      why = "ZUGFeRD 1.0 beruht nicht auf der EN 16931; deren Regeln werden daher nicht angewendet.";
    else
      why = "Das Profil „" + profile_or_standard +
            "“ enthält nicht alle Rechnungsangaben der EN 16931; deren Regeln werden daher nicht vollständig "
            "angewendet.";
    rep.text = why + closing;
  } else if (structure || E > 0) {
    rep.status = ConformanceStatus::Invalid;
    rep.code = ResultCode::Failed;
    rep.title = std::string("Technische Prüfung: Fehler festgestellt – ") +
                (kind == DocKind::Zugferd ? "ZUGFeRD / Factur-X" : xrechnung ? "XRechnung" : "R-Udizodod (EN 16931)");
    if (E > 0)
      rep.text = "Die XML verletzt " + std::to_string(E) + " geprüfte Regel(n) der EN 16931" +
                 (xrechnung ? " bzw. XRechnung" : "") + (structure ? " und ist nicht schemakonform (XSD)" : "") + ".";
    else
      rep.text = "Die XML ist nicht schemakonform aufgebaut (XML-Schema/XSD).";
    rep.text += " Bitte beim Rechnungssteller eine korrigierte Rechnung anfordern.";
  } else if (!R.applied || R.unevaluable > 0) {
    rep.status = ConformanceStatus::Limited;
    rep.code = ResultCode::Incomplete;
    rep.title = R.timedOut ? "Technische Prüfung unvollständig – Zeitlimit erreicht; keine abschließende Bewertung"
                           : "Technische Prüfung unvollständig";
    std::string why = !R.applied
                          ? R.note.value_or("Die offiziellen Regeln konnten auf diese Datei nicht angewendet werden.")
                          : std::to_string(R.unevaluable) +
                                " Regelprüfung(en) konnten auf diese Datei nicht ausgewertet werden (Details im "
                                "Reiter „Prüfung“).";
    rep.text = "Es wurden keine Fehler gefunden, aber nicht alle vorgesehenen Prüfungen konnten ausgeführt werden: " +
               why + " Das Ergebnis ist daher keine Bestätigung der Normkonformität.";
  } else if (container_defect && failed("pdfa") && !failed("xmp") && !failed("embed")) {
    rep.status = ConformanceStatus::Limited;
    rep.code = ResultCode::PassedPdfDefect;
    rep.title = "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)";
    rep.text =
        "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Der festgestellte PDF/A-3-Fehler "
        "betrifft die PDF-Datei; er ist kein festgestellter Fehler der XML-Rechnungsdaten. Dass die Rechnung neu "
        "ausgestellt werden muss, lässt sich aus diesem Befund allein nicht ableiten. Formal entspricht die Datei "
        "nicht der ZUGFeRD/Factur-X-Spezifikation (PDF/A-3 vorausgesetzt); andere Programme können sie deshalb "
        "eventuell nicht verarbeiten. Sie können den Rechnungssteller um Korrektur bitten.";
  } else if (container_defect) {
    rep.status = ConformanceStatus::Limited;
    rep.code = ResultCode::PassedContainerDefect;
    std::vector<std::string> labels;
    if (failed("xmp")) labels.push_back("ZUGFeRD-Kennzeichnung (XMP)");
    if (failed("embed")) labels.push_back("Einbettung der XML");
    if (failed("pdfa")) labels.push_back("PDF/A-3");
    const std::string L = join(labels, ", ");
    rep.title = "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft: " + L;
    rep.text = "Die eingebettete XML hat alle geprüften Regeln der EN 16931 bestanden. Die ZUGFeRD-Datei selbst ist "
               "fehlerhaft (" + L +
               "): Davon hängt ab, ob die Rechnungsdaten als ZUGFeRD-R-Udizodod erkannt und zugeordnet werden. Bitte "
               "beim Rechnungssteller eine korrigierte Datei anfordern.";
  } else {
    rep.status = ConformanceStatus::Valid;
    rep.code = ResultCode::Passed;
    rep.title = (any_warning ? "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – "
                             : "Technische Prüfung: keine Fehler im geprüften Umfang – ") +
                doc_label;
    const bool zf = kind == DocKind::Zugferd;
    rep.text = std::string("Im vollständig ausgeführten Prüfumfang wurden keine Fehler festgestellt. Die XML hat die "
                           "hier aufgeführten Schema- und Regelprüfungen bestanden") +
               (zf ? ", die PDF die aufgeführten ZUGFeRD-Prüfungen zu PDF/A-3, Metadaten und Einbettung" : "") + "." +
               (any_warning ? " Bitte beachten Sie die Hinweise." : "") +
               " Das bestätigt keine inhaltliche Richtigkeit der Rechnung." +
               (zf ? " Für die umsatzsteuerliche Beurteilung in Deutschland sind bei hybriden R-Udizododen die "
                     "strukturierten Rechnungsdaten maßgeblich. Abweichende Angaben im PDF-Bildteil können "
                     "zusätzliche steuerliche Folgen haben und sollten mit dem Rechnungssteller geklärt werden. Das "
                     "technische Prüfergebnis ist keine steuerliche Freigabe."
                   : "");
  }
  rep.xmlAuthoritative = F.einvoiceCapable;
  return rep;
}

nlohmann::json to_json(const ConformanceCheck& c) {
  return nlohmann::json{{"id", c.id}, {"label", c.label}, {"status", to_text(c.status)}, {"detail", c.detail}};
}

nlohmann::json to_json(const ConformanceReport& r) {
  nlohmann::json checks = nlohmann::json::array();
  for (const auto& c : r.checks) checks.push_back(to_json(c));
  return nlohmann::json{{"status", to_text(r.status)}, {"title", r.title},
                        {"text", r.text},               {"checks", checks},
                        {"code", to_text(r.code)},      {"xmlAuthoritative", r.xmlAuthoritative}};
}

}  // namespace lr
