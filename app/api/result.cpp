/*
 * Condenses the view of a checked document into a Result and writes that Result as JSON. result_of
 * makes the view, result_from_view copies the needed parts out of it and has build_report render
 * the text, and to_json works from the Result alone. Absent values are written as null, but
 * "invoiceData" and "xmlText" have a key only when they were requested.
 */
#include "app/api/result.h"

#include <nlohmann/json.hpp>

#include "app/api/report.h"
#include "core/model/invoice_json.h"

namespace lr {

namespace {

using json = nlohmann::json;

// Makes an empty text and a missing one the same, so the JSON answer shows null and the report its
// fallback instead of a blank value.
std::optional<std::string> non_empty(const std::optional<std::string>& v) {
  if (v && !v->empty()) return v;
  return std::nullopt;
}

// Both branches are made json explicitly because the conditional operator needs one common type.
// An empty but present text stays an empty string here.
json opt(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// The path is passed on in its display form and stays absent for a part that has none.
FileEntry file_entry(const FileInfo& file, PartSource source) {
  return {file.name, file.path ? std::optional<std::string>(display_path(*file.path)) : std::nullopt, file.sha256,
          file.size, source};
}

json to_json(const PartySummary& p) {
  return {{"country", opt(p.country)}, {"email", opt(p.email)}, {"name", opt(p.name)}, {"vatId", opt(p.vatId)}};
}

json to_json(const InvoiceSummary& s) {
  json o = json::object();
  o["buyer"] = to_json(s.buyer);
  o["buyerReference"] = opt(s.buyerReference);
  o["currency"] = opt(s.currency);
  o["dueDate"] = opt(s.dueDate);
  o["format"] = s.format;
  o["issueDate"] = opt(s.issueDate);
  o["lineCount"] = s.lineCount;
  o["number"] = opt(s.number);
  o["orderReference"] = opt(s.orderReference);
  o["profile"] = opt(s.profile);
  o["seller"] = to_json(s.seller);
  o["totals"] = {{"gross", opt(s.totals.gross)},
                 {"net", opt(s.totals.net)},
                 {"payable", opt(s.totals.payable)},
                 {"tax", opt(s.totals.tax)}};
  o["typeCode"] = opt(s.typeCode);
  return o;
}

json to_json(const FileEntry& f) {
  return {
      {"name", f.name}, {"path", opt(f.path)}, {"sha256", f.sha256}, {"size", f.size}, {"source", to_text(f.source)}};
}

}  // namespace

// The two defect codes count as passed because they concern the PDF or the embedding and not the
// XML itself. file_check_passed is stricter and accepts Passed alone, so the two answers differ
// for exactly these codes.
bool xml_check_passed(ResultCode code) {
  return code == ResultCode::Passed || code == ResultCode::PassedPdfDefect || code == ResultCode::PassedContainerDefect;
}

bool file_check_passed(ResultCode code) { return code == ResultCode::Passed; }

// Wider than xml_check_passed: a failed or incomplete check still counts. Of the eight codes,
// ProfileNotChecked, XmlUnreadable and NoEinvoice give false.
bool en16931_data(ResultCode code) {
  return xml_check_passed(code) || code == ResultCode::Incomplete || code == ResultCode::Failed;
}

// The values are assigned by position, in the member order country, email, name, vatId. All four
// have the same type, so a swapped pair would compile without a message.
PartySummary party_summary(const Party& party) {
  return {non_empty(party.address.country), non_empty(party.contact.email), non_empty(party.name),
          non_empty(party.vatId)};
}

// Amounts and dates are taken over as text; nothing is calculated or reformatted, and only the
// line count is derived.
InvoiceSummary invoice_summary(const Invoice& inv) {
  InvoiceSummary s;
  s.buyer = party_summary(inv.buyer);
  s.buyerReference = non_empty(inv.buyerReference);
  s.currency = non_empty(inv.currency);
  s.dueDate = non_empty(inv.payment.dueDate);
  s.format = inv.format.label;
  s.issueDate = non_empty(inv.issueDate);
  s.lineCount = inv.lines.size();
  s.number = non_empty(inv.number);
  s.orderReference = non_empty(inv.orderRef);
  s.profile = inv.format.profile;
  s.seller = party_summary(inv.seller);
  // Again by position: gross, net, payable, tax. Gross is the total including tax, net the one
  // without it.
  s.totals = {non_empty(inv.totals.taxInclusive), non_empty(inv.totals.taxExclusive), non_empty(inv.totals.payable),
              non_empty(inv.totals.taxTotal)};
  s.typeCode = non_empty(inv.typeCode);
  return s;
}

// A PDF with an XML part gives two entries, a single part one, and a view without either an empty
// list.
std::vector<FileEntry> file_entries(const DocView& view) {
  std::vector<FileEntry> files;
  // The PDF part has no source of its own: it is always a file.
  if (view.pdf) files.push_back(file_entry(view.pdf->file, PartSource::File));
  if (view.xml) files.push_back(file_entry(view.xml->file, view.xml->source));
  return files;
}

Result result_from_view(const DocView& view, bool full, bool xml) {
  Result r;
  r.title = view.title;
  r.kind = view.kind;
  r.files = file_entries(view);
  r.pairNote = view.pairNote;
  r.email = view.email;
  r.conformance = view.conformance;
  r.summary = view.summary;
  r.findings = view.findings;
  if (view.official) r.ruleSets = view.official->ruleSets;
  if (view.invoice) r.invoice = invoice_summary(*view.invoice);
  // Remembers the request itself, so that to_json can tell data that was not asked for (no key)
  // from data that was asked for but does not exist (null).
  r.withInvoiceData = full;
  if (full) r.invoiceData = view.invoice;
  r.withXmlText = xml;
  if (xml && view.xml) r.xmlText = view.xml->text;
  // Must come after the assignments above, as build_report reads files, notes, mail, verdict,
  // findings, rule sets and invoice from r.
  r.report = build_report(r);
  return r;
}

// The view is a temporary that lives until result_from_view has returned.
Result result_of(const Document& doc, bool full, bool xml) { return result_from_view(document_view(doc), full, xml); }

json to_json(const Result& r) {
  const ResultCode code = r.conformance.code;
  json verdict = json::object();
  verdict["code"] = to_text(code);
  verdict["status"] = to_text(r.conformance.status);
  verdict["title"] = r.conformance.title;
  verdict["text"] = r.conformance.text;
  verdict["scope"] = kResultScope;
  verdict["xmlCheckPassed"] = xml_check_passed(code);
  verdict["fileCheckPassed"] = file_check_passed(code);
  verdict["en16931Data"] = en16931_data(code);

  json o = json::object();
  o["title"] = r.title;
  o["kind"] = to_text(r.kind);
  json files = json::array();
  for (const FileEntry& f : r.files) files.push_back(to_json(f));
  o["files"] = std::move(files);
  o["pairNote"] = opt(r.pairNote);
  if (r.email) {
    json e = to_json(*r.email);
    // Erasing by key does nothing if the key is missing, so the answer has no mail path whatever
    // the mail's own JSON form contains.
    e.erase("path");
    o["email"] = std::move(e);
  } else {
    o["email"] = nullptr;
  }
  o["result"] = std::move(verdict);
  json checks = json::array();
  for (const ConformanceCheck& c : r.conformance.checks) checks.push_back(to_json(c));
  o["checks"] = std::move(checks);
  o["summary"] = to_json(r.summary);
  json findings = json::array();
  for (const Finding& f : r.findings) findings.push_back(to_json(f));
  o["findings"] = std::move(findings);
  o["ruleSets"] = r.ruleSets ? json(*r.ruleSets) : json(nullptr);
  o["invoice"] = r.invoice ? to_json(*r.invoice) : json(nullptr);
  // With full unset the key is left out; with full set and no invoice in the document it is there
  // with the value null.
  if (r.withInvoiceData) o["invoiceData"] = r.invoiceData ? to_json(*r.invoiceData) : json(nullptr);
  if (r.withXmlText) o["xmlText"] = opt(r.xmlText);
  o["report"] = r.report;
  return o;
}

}  // namespace lr
