/*
 * Checks how the findings about an invoice become a verdict, the check rows and the German texts
 * shown with them. The helpers build a faultless validation result and a faultless hybrid PDF;
 * each test then spoils one or two fields and looks at the outcome. The first tests run the whole
 * path through build_conformance, while the last two take its logic apart: verdict_facts reduces
 * results, PDF and container findings to a few facts, and decide_result picks the code from facts
 * alone. Texts and row positions are compared exactly, so rewording or reordering the output has
 * to be followed here.
 */
#include <gtest/gtest.h>

#include "core/conformance/conformance.h"
#include "core/invoice/parse_invoice.h"

using namespace lr;

namespace {

// Also the base of the Extension id, which the test makes by appending a second "#conformant#"
// part.
const std::string kXr30 = "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";

// A result without findings for the given BT-24. Tests add their faults afterwards, and nothing is
// recomputed then: a test that changes `official` has to set every field that belongs to its case.
ValidationResult result(const std::string& bt24, InvoiceSyntax syntax = InvoiceSyntax::Ubl) {
  ValidationResult v;
  v.invoice.format.syntax = syntax;
  v.invoice.format.document = "Invoice";
  v.invoice.format.customizationId = bt24;
  v.invoice.format.customizationIdRaw = bt24;
  // Needs syntax, document and both ids filled in first, and has to run before einvoiceCapable is
  // read on the next line.
  recognize_format(v.invoice.format);
  v.official.applied = v.invoice.format.einvoiceCapable;
  v.official.xsd = syntax == InvoiceSyntax::Ubl ? "UBL 2.1 Invoice" : "UN/CEFACT CII D16B";
  // An arbitrary count that comes back in the text of the rules row ("120 Prüfungen").
  v.official.evaluated = 120;
  if (v.official.applied) v.official.ruleSets = {"EN 16931 Validation Artefacts 1.3.16 (CEN/TC 434)"};
  return v;
}

// Severity and layer are given by their text names and looked up. The results are dereferenced
// without a check, so both must be names the lookups know, such as "error" and "EN 16931 (CEN)".
Finding finding(std::string severity, std::string rule, std::string layer, std::string message = "m") {
  return Finding{*severity_from_text(severity),
                 std::move(rule),
                 *layer_from_text(layer),
                 std::nullopt,
                 std::move(message),
                 std::nullopt};
}

// A PDF/A-3b with correct marking and one attachment under the expected name. Tests take a copy
// and spoil one field, so a fault in the verdict can be traced to that field.
PdfInfo good_pdf() {
  PdfInfo p;
  p.pdfaPart = "3";
  p.pdfaConformance = "B";
  p.fxConformanceLevel = "EN 16931";
  p.fxVersion = "1.0";
  EmbeddedFile f;
  f.name = "factur-x.xml";
  p.attachments.push_back(f);
  // An index into attachments, so it depends on the push_back above.
  p.invoiceAttachment = 0;
  p.pdfaChecks = {{"Metadaten", "ok", "d"}, {"Schriften", "ok", "d"}};
  return p;
}

TEST(Conformance, NoStructuredDataAndUnreadable) {
  // Without a validation result the kind of document decides: a PDF may simply hold no invoice,
  // while an XML file that gave no result counts as unreadable.
  auto r = build_conformance(DocKind::Pdf, nullptr, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(r.code), "no_einvoice");
  ASSERT_EQ(r.checks.size(), 1u);
  EXPECT_EQ(to_text(r.checks[0].status), "fail");
  EXPECT_FALSE(r.xmlAuthoritative);

  auto u = build_conformance(DocKind::Xml, nullptr, std::string("Die Datei ist kein gültiges UTF-8."), nullptr, {});
  EXPECT_EQ(to_text(u.code), "xml_unreadable");
  EXPECT_EQ(to_text(u.status), "invalid");
  EXPECT_EQ(u.checks[0].detail, "Die Datei ist kein gültiges UTF-8.");
  // With no error text from the reader a general sentence takes its place, so the row is not left
  // blank.
  EXPECT_EQ(build_conformance(DocKind::Xml, nullptr, std::nullopt, nullptr, {}).checks[0].detail,
            "Die XML konnte nicht gelesen werden.");
}

TEST(Conformance, PdfWhoseInvoiceXmlWasLeftUnloaded) {
  PdfInfo pdf;
  EmbeddedFile f;
  f.name = "factur-x.xml";
  f.notExtracted = "Nicht geladen: Die Datei ist größer als 64 MB.";
  pdf.attachments.push_back(f);
  // The PDF is passed along here, which changes the verdict: an attachment named like an XML and
  // marked as not extracted means there was an invoice that could not be read. The row drops the
  // leading "Nicht geladen: " of the note and puts the reason into a sentence naming the file.
  const auto r = build_conformance(DocKind::Pdf, nullptr, std::nullopt, &pdf, {});
  EXPECT_EQ(to_text(r.code), "xml_unreadable");
  ASSERT_EQ(r.checks.size(), 1u);
  EXPECT_EQ(r.checks[0].detail,
            "Die eingebettete Rechnungs-XML „factur-x.xml“ wurde nicht geladen: Die Datei ist größer als 64 MB.");

  pdf.attachments[0].name = "bild.png";  // no XML among the files left unloaded: a plain PDF
  EXPECT_EQ(to_text(build_conformance(DocKind::Pdf, nullptr, std::nullopt, &pdf, {}).code), "no_einvoice");
}

// Rows are addressed by position: 1 profile, 2 schema, 3 rules, and for a hybrid also 4 PDF/A, 5
// XMP and 6 embedding. A row inserted in between shifts these numbers.
TEST(Conformance, VerdictCases) {
  // a: reduced profile, even with schema faults
  auto minimum = result("urn:factur-x.eu:1p0:minimum", InvoiceSyntax::Cii);
  // The same schema error makes a fully checked profile fail; here the profile is looked at first
  // and the fault does not change the code.
  minimum.findings.push_back(finding("error", "cvc-x", "XML-Schema (XSD)"));
  auto a = build_conformance(DocKind::Xml, &minimum, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(a.code), "profile_not_checked");
  EXPECT_EQ(to_text(a.status), "limited");
  EXPECT_EQ(a.title,
            "Profil erkannt, durch dieses Programm nicht vollständig geprüft – kein abschließendes Prüfurteil");
  // rfind with position 0 tests for a prefix, leaving the rest of the text free.
  EXPECT_EQ(a.checks[1].detail.rfind("Profil MINIMUM: ", 0), 0u);
  EXPECT_FALSE(a.xmlAuthoritative);

  // b: two official errors in an XRechnung
  auto xr = result(kXr30);
  // One error from each rule layer: both layers go into the same count, hence 2 in the row and in
  // the text.
  xr.findings = {finding("error", "BR-DE-1", "XRechnung (KoSIT)"), finding("error", "BR-16", "EN 16931 (CEN)")};
  auto b = build_conformance(DocKind::Xml, &xr, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(b.code), "failed");
  EXPECT_EQ(b.title, "Technische Prüfung: Fehler festgestellt – XRechnung");
  EXPECT_EQ(b.checks[3].detail.rfind("2 Fehler", 0), 0u);
  EXPECT_EQ(b.text,
            "Die XML verletzt 2 geprüfte Regel(n) der EN 16931 bzw. XRechnung. Bitte beim "
            "Rechnungssteller eine korrigierte Rechnung anfordern.");

  // b: schema fault alone
  auto schema = result("urn:cen.eu:en16931:2017");
  // The count stays 0 on purpose of the case: the single finding in the schema layer is enough for
  // the verdict and for "1 Verstoß" in the row.
  schema.official.xsdErrors = 0;
  schema.findings = {finding("error", "cvc-complex-type.2.4", "XML-Schema (XSD)")};
  auto bs = build_conformance(DocKind::Xml, &schema, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(bs.code), "failed");
  EXPECT_EQ(bs.text.rfind("Die XML ist nicht schemakonform aufgebaut (XML-Schema/XSD).", 0), 0u);
  EXPECT_EQ(bs.checks[2].detail, "1 Verstoß gegen das Schema UBL 2.1 Invoice – Details im Reiter „Prüfung“");

  // c: timed out
  auto timed = result("urn:cen.eu:en16931:2017");
  // result() has set this to true; a run that was cut off has not applied the rules.
  timed.official.applied = false;
  timed.official.timedOut = true;
  timed.official.note = "Zeitlimit überschritten.";
  auto c = build_conformance(DocKind::Xml, &timed, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(c.code), "incomplete");
  EXPECT_EQ(c.title, "Technische Prüfung unvollständig – Zeitlimit erreicht; keine abschließende Bewertung");
  EXPECT_NE(c.text.find("Zeitlimit überschritten."), std::string::npos);

  // d: unevaluable rules
  auto unev = result("urn:cen.eu:en16931:2017");
  // The rules did run, but two gave no answer. Without any error this still rules out "passed",
  // and the title does not speak of a time limit.
  unev.official.unevaluable = 2;
  auto d = build_conformance(DocKind::Xml, &unev, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(d.code), "incomplete");
  EXPECT_EQ(d.title, "Technische Prüfung unvollständig");
  EXPECT_NE(d.text.find("2 Regelprüfung(en)"), std::string::npos);

  // e: hybrid whose only fault is the missing PDF/A marking
  auto zf = result("urn:cen.eu:en16931:2017", InvoiceSyntax::Cii);
  // The validation result is clean and is used again for the cases below, so whatever differs
  // between them comes from the PDF and the container findings.
  PdfInfo unmarked = good_pdf();
  unmarked.pdfaPart.reset();
  auto e = build_conformance(DocKind::Zugferd, &zf, std::nullopt, &unmarked, {});
  EXPECT_EQ(to_text(e.code), "passed_pdf_defect");
  EXPECT_EQ(to_text(e.status), "limited");
  EXPECT_EQ(e.title, "XML-Prüfung bestanden – festgestellter Fehler betrifft die PDF-Datei (PDF/A-3)");

  // f: missing XMP marking and an unusual file name
  PdfInfo odd = good_pdf();
  odd.attachments[0].name = "invoice.xml";
  // The missing marking arrives as a finding, the odd file name through the PDF itself. Both end
  // up in one verdict, and the title lists them in row order.
  Findings container = {finding("error", "XMP-01", "Hybrid")};
  auto f = build_conformance(DocKind::Zugferd, &zf, std::nullopt, &odd, container);
  EXPECT_EQ(to_text(f.code), "passed_container_defect");
  EXPECT_EQ(f.title,
            "XML-Prüfung bestanden – ZUGFeRD-Datei fehlerhaft: ZUGFeRD-Kennzeichnung (XMP), Einbettung der XML");
  EXPECT_EQ(f.checks[6].detail, "Dateiname „invoice.xml“ statt „factur-x.xml“ bzw. „zugferd-invoice.xml“.");

  // XMP-02 warning alone: row warns, verdict passes
  Findings warn = {finding("warning", "XMP-02", "Hybrid", "Dateiname weicht ab.")};
  PdfInfo good = good_pdf();
  auto gw = build_conformance(DocKind::Zugferd, &zf, std::nullopt, &good, warn);
  EXPECT_EQ(to_text(gw.code), "passed");
  EXPECT_EQ(to_text(gw.checks[5].status), "warn");
  // Put together from the PDF's fields: part "3", conformance "B" in lower case, and the 2 entries
  // of pdfaChecks, both "ok".
  EXPECT_EQ(gw.checks[4].detail, "PDF/A-3b – 2 Prüfpunkte nach ISO 19005-3 erfüllt");

  // g: error-free XRechnung Extension
  auto ext = result(kXr30 + "#conformant#urn:xeinkauf.de:kosit:extension:xrechnung_3.0");
  // Added by hand because result() fills in the EN 16931 set alone. The row lists both sets
  // without their closing brackets "(CEN/TC 434)" and "(KoSIT)".
  ext.official.ruleSets.push_back("XRechnung-Schematron 2.5.1-SNAPSHOT für XRechnung 3.0.2 (KoSIT)");
  auto g = build_conformance(DocKind::Xml, &ext, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(g.code), "passed");
  EXPECT_EQ(to_text(g.status), "valid");
  EXPECT_EQ(g.title, "Technische Prüfung: keine Fehler im geprüften Umfang – XRechnung 3.0 (Extension)");
  EXPECT_EQ(g.checks[3].detail,
            "alle Regeln erfüllt – 120 Prüfungen (EN 16931 Validation Artefacts 1.3.16, XRechnung-Schematron "
            "2.5.1-SNAPSHOT für XRechnung 3.0.2) · Prüfszenario XRechnung Extension");
  EXPECT_TRUE(g.xmlAuthoritative);

  // A PROFIL warning does not count for the rules row but the title mentions Hinweise.
  auto profil = result("urn:cen.eu:en16931:2017");
  // The finding is left out of the count for the rules row, which stays "ok", but still changes
  // the wording of the title.
  profil.findings = {finding("warning", "PROFIL", "Profil")};
  auto gp = build_conformance(DocKind::Xml, &profil, std::nullopt, nullptr, {});
  EXPECT_EQ(to_text(gp.code), "passed");
  EXPECT_EQ(to_text(gp.checks[3].status), "ok");
  EXPECT_EQ(gp.title,
            "Technische Prüfung: keine Regelverstöße im geprüften Umfang; Hinweise vorhanden – R-Udizodod (EN 16931)");
}

}  // namespace

namespace {

// Facts of a readable, fully checked invoice without any fault.
VerdictFacts clean() {
  VerdictFacts f;
  f.structuredData = true;
  f.xmlReadable = true;
  f.profileChecked = true;
  f.rulesApplied = true;
  return f;
}

// Rows with two facts fix the order of precedence: missing invoice data comes before rule errors,
// a reduced profile before faults, errors before an incomplete run, that before container defects,
// and a container defect before PDF/A alone.
TEST(Conformance, DecisionTable) {
  struct Case {
    const char* what;
    // The lambdas capture nothing, so they convert to a plain function pointer and the table needs
    // no std::function.
    void (*change)(VerdictFacts&);
    ResultCode code;
  };
  const Case cases[] = {
      {"clean", [](VerdictFacts&) {}, ResultCode::Passed},
      {"warnings only", [](VerdictFacts& f) { f.ruleWarnings = 3, f.anyWarning = true; }, ResultCode::Passed},
      {"no invoice data", [](VerdictFacts& f) { f.structuredData = false, f.xmlReadable = false; },
       ResultCode::NoEinvoice},
      {"no invoice data outranks everything", [](VerdictFacts& f) { f.structuredData = false, f.ruleErrors = 2; },
       ResultCode::NoEinvoice},
      {"unreadable", [](VerdictFacts& f) { f.xmlReadable = false; }, ResultCode::XmlUnreadable},
      {"reduced profile even with faults",
       [](VerdictFacts& f) { f.profileChecked = false, f.schemaFault = true, f.ruleErrors = 4; },
       ResultCode::ProfileNotChecked},
      {"rule errors", [](VerdictFacts& f) { f.ruleErrors = 1; }, ResultCode::Failed},
      {"schema fault", [](VerdictFacts& f) { f.schemaFault = true; }, ResultCode::Failed},
      {"no schema fits", [](VerdictFacts& f) { f.noSchema = true; }, ResultCode::Failed},
      {"nothing evaluated", [](VerdictFacts& f) { f.nothingEvaluated = true; }, ResultCode::Failed},
      {"errors outrank a missing rule run", [](VerdictFacts& f) { f.ruleErrors = 1, f.rulesApplied = false; },
       ResultCode::Failed},
      {"rules not applied", [](VerdictFacts& f) { f.rulesApplied = false; }, ResultCode::Incomplete},
      {"unevaluable rules", [](VerdictFacts& f) { f.unevaluable = 2; }, ResultCode::Incomplete},
      {"incomplete outranks container defects", [](VerdictFacts& f) { f.unevaluable = 1, f.xmpFailed = true; },
       ResultCode::Incomplete},
      {"PDF/A alone", [](VerdictFacts& f) { f.pdfaFailed = true; }, ResultCode::PassedPdfDefect},
      {"XMP", [](VerdictFacts& f) { f.xmpFailed = true; }, ResultCode::PassedContainerDefect},
      {"embedding", [](VerdictFacts& f) { f.embedFailed = true; }, ResultCode::PassedContainerDefect},
      {"PDF/A and embedding", [](VerdictFacts& f) { f.pdfaFailed = true, f.embedFailed = true; },
       ResultCode::PassedContainerDefect},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row, so no change carries over into the next.
    VerdictFacts f = clean();
    c.change(f);
    EXPECT_EQ(to_text(decide_result(f)), to_text(c.code)) << c.what;
  }
}

TEST(Conformance, FactsOfAHybrid) {
  auto zf = result("urn:cen.eu:en16931:2017", InvoiceSyntax::Cii);
  // Four findings, each counted differently: the XSD error sets schemaFault but is no rule error,
  // BR-X is the one rule warning, PROFIL is not counted as such although it stands in the same
  // layer, and BR-16 is the one rule error.
  zf.findings = {finding("error", "XSD", "XML-Schema (XSD)"), finding("warning", "BR-X", "EN 16931 (CEN)"),
                 finding("warning", "PROFIL", "EN 16931 (CEN)"), finding("error", "BR-16", "Pflichtangaben")};
  PdfInfo pdf = good_pdf();
  pdf.pdfaPart.reset();
  // An XMP-01 finding fails the XMP row even as a warning, whereas the XMP-02 warning in
  // VerdictCases does not.
  const Findings container = {finding("warning", "XMP-01", "Hybrid"), finding("info", "AF-01", "PDF/A-3")};
  const VerdictFacts f = verdict_facts(DocKind::Zugferd, &zf, std::nullopt, &pdf, container);
  EXPECT_TRUE(f.structuredData && f.xmlReadable && f.profileChecked && f.rulesApplied);
  EXPECT_EQ(f.ruleErrors, 1u);
  EXPECT_EQ(f.ruleWarnings, 1u);
  EXPECT_TRUE(f.schemaFault);
  EXPECT_TRUE(f.anyWarning);
  EXPECT_TRUE(f.pdfaFailed);
  EXPECT_TRUE(f.xmpFailed);
  EXPECT_FALSE(f.embedFailed);  // an info finding does not fail the row
  // The same PDF beside a separate XML file has no container rows.
  const VerdictFacts pair = verdict_facts(DocKind::Pair, &zf, std::nullopt, &pdf, container);
  // The container findings and the unmarked PDF are the same as before; just the document kind
  // differs. In a pair the PDF is not the carrier of the XML, so its faults do not touch the
  // verdict.
  EXPECT_FALSE(pair.pdfaFailed || pair.xmpFailed || pair.embedFailed);
}

}  // namespace
