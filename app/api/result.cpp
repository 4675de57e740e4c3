#include "app/api/result.h"

#include "app/api/report.h"

namespace lr {

namespace {

using json = nlohmann::json;

const json kNull = nullptr;

// The member key of v, or null when v is no object or lacks it.
const json& member(const json& v, const char* key) {
  if (!v.is_object()) return kNull;
  const auto it = v.find(key);
  return it == v.end() ? kNull : *it;
}

// A text of at least one character, else null.
json non_empty_text(const json& v, const char* key) {
  const json& m = member(v, key);
  if (m.is_string() && !m.get_ref<const std::string&>().empty()) return m;
  return nullptr;
}

bool code_in(std::string_view code, std::initializer_list<std::string_view> set) {
  for (std::string_view s : set)
    if (code == s) return true;
  return false;
}

json file_entry(const json& part) {
  json e = json::object();
  e["name"] = member(part, "name");
  e["path"] = member(part, "path");
  e["sha256"] = member(part, "sha256");
  e["size"] = member(part, "size");
  e["source"] = part.is_object() && part.contains("source") ? part["source"] : json("file");
  return e;
}

json invoice_summary(const json& inv) {
  const json& format = member(inv, "format");
  const json& totals = member(inv, "totals");
  const json& lines = member(inv, "lines");
  json s = json::object();
  s["buyer"] = party_summary(member(inv, "buyer"));
  s["buyerReference"] = non_empty_text(inv, "buyerReference");
  s["currency"] = non_empty_text(inv, "currency");
  s["dueDate"] = non_empty_text(member(inv, "payment"), "dueDate");
  s["format"] = member(format, "label");
  s["issueDate"] = non_empty_text(inv, "issueDate");
  s["lineCount"] = static_cast<std::uint64_t>(lines.is_array() ? lines.size() : 0);
  s["number"] = non_empty_text(inv, "number");
  s["orderReference"] = non_empty_text(inv, "orderRef");
  s["profile"] = member(format, "profile");
  s["seller"] = party_summary(member(inv, "seller"));
  s["totals"] = {{"gross", non_empty_text(totals, "taxInclusive")},
                 {"net", non_empty_text(totals, "taxExclusive")},
                 {"payable", non_empty_text(totals, "payable")},
                 {"tax", non_empty_text(totals, "taxTotal")}};
  s["typeCode"] = non_empty_text(inv, "typeCode");
  return s;
}

}  // namespace

json party_summary(const json& party) {
  json s = json::object();
  s["country"] = non_empty_text(member(party, "address"), "country");
  s["email"] = non_empty_text(member(party, "contact"), "email");
  s["name"] = non_empty_text(party, "name");
  s["vatId"] = non_empty_text(party, "vatId");
  return s;
}

json file_info_json(const DocView& view) {
  json files = json::array();
  for (const char* key : {"pdf", "xml"}) {
    const json& part = member(view, key);
    if (!part.is_null()) files.push_back(file_entry(part));
  }
  return files;
}

json result_from_view(const DocView& view, bool full, bool xml) {
  const json& conformance = member(view, "conformance");
  const json& code_value = member(conformance, "code");
  const std::string code = code_value.is_string() ? code_value.get<std::string>() : std::string();

  json verdict = json::object();
  verdict["code"] = code;
  verdict["status"] = member(conformance, "status");
  verdict["title"] = member(conformance, "title");
  verdict["text"] = member(conformance, "text");
  verdict["scope"] = kResultScope;
  verdict["xmlCheckPassed"] = code_in(code, {"passed", "passed_pdf_defect", "passed_container_defect"});
  verdict["fileCheckPassed"] = code == "passed";
  verdict["en16931Data"] =
      code_in(code, {"passed", "passed_pdf_defect", "passed_container_defect", "incomplete", "failed"});

  json r = json::object();
  r["title"] = member(view, "title");
  r["kind"] = member(view, "kind");
  r["files"] = file_info_json(view);
  r["pairNote"] = member(view, "pairNote");

  const json& email = member(view, "email");
  if (email.is_null()) {
    r["email"] = nullptr;
  } else {
    json e = json::object();
    for (const char* key : {"attachments", "date", "fileName", "from", "subject", "to"}) e[key] = member(email, key);
    r["email"] = std::move(e);
  }

  r["result"] = std::move(verdict);
  r["checks"] = member(conformance, "checks");
  r["summary"] = member(view, "summary");
  r["findings"] = member(view, "findings");
  r["ruleSets"] = member(member(view, "official"), "ruleSets");

  const json& invoice = member(view, "invoice");
  r["invoice"] = invoice.is_null() ? json(nullptr) : invoice_summary(invoice);
  if (full) r["invoiceData"] = invoice;
  if (xml) r["xmlText"] = member(member(view, "xml"), "text");

  r["report"] = build_report(r);
  return r;
}

json result_to_json(const Document& doc, bool full, bool xml) {
  return result_from_view(document_view(doc), full, xml);
}

}  // namespace lr
