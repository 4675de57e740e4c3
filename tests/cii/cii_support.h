#pragma once
// Small helpers for the CII reader tests: a document around hand-written
// fragments, a reading run like parse_invoice's, and the recorded fields in
// one line each.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cii/cii_reader.h"
#include "core/xml/tree.h"

namespace lr::cii_test {

inline std::string cii(const std::string& body) {
  return "<rsm:CrossIndustryInvoice"
         " xmlns:rsm=\"urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100\""
         " xmlns:ram=\"urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:100\""
         " xmlns:udt=\"urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100\""
         " xmlns:qdt=\"urn:un:unece:uncefact:data:standard:QualifiedDataType:100\">" +
         body + "</rsm:CrossIndustryInvoice>";
}

// A document with only a trade transaction holding body.
inline std::string transaction(const std::string& body) {
  return cii("<rsm:SupplyChainTradeTransaction>" + body + "</rsm:SupplyChainTradeTransaction>");
}

inline std::string settlement(const std::string& body) {
  return transaction("<ram:ApplicableHeaderTradeSettlement>" + body + "</ram:ApplicableHeaderTradeSettlement>");
}

inline Invoice read(const std::string& xml) {
  auto doc = xml::parse_xml_no_dtd(xml);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
  Invoice inv;
  if (!doc) return inv;
  FieldRecorder rec;
  read_cii(*doc, doc->document_element(), inv, rec);
  EXPECT_FALSE(rec.context.has_value()) << "context left set after reading";
  inv.fields = std::move(rec.fields);
  return inv;
}

using Strings = std::vector<std::string>;

// "BT-x=value" per recorded field, with "@context" inside lines.
inline Strings recorded(const Invoice& inv) {
  Strings out;
  for (const auto& f : inv.fields) out.push_back(f.bt + "=" + f.value + (f.context ? "@" + *f.context : ""));
  return out;
}

}  // namespace lr::cii_test
