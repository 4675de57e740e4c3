/*
 * Checks the small building blocks of CII reading: date normalisation, the charge indicator,
 * allowance and charge blocks, and party blocks. The two plain text rules are called directly with
 * tables of inputs. The blocks are tested by wrapping an XML fragment in a document, reading it
 * and looking at two results: the typed invoice model and the flat list of recorded fields, which
 * keeps the text as written. The list is compared in order, so these tests also fix the sequence
 * in which the reader visits elements, which need not be document order.
 */
#include <gtest/gtest.h>

#include "core/cii/cii_blocks.h"
#include "tests/cii/cii_support.h"

namespace lr {
namespace {

using namespace cii_test;

// The code chooses the one accepted shape: eight digits for 102, six for 610 and 616. Input of
// another length, with separators or with an unlisted code comes back unchanged, so a caller
// cannot take a result for ISO form without looking at it.
TEST(CiiDate, NormalisesOnlyTheExactFormOfItsCode) {
  struct Case {
    const char* text;
    Text code;
    const char* expected;
  };
  // The digits alone do not decide the result: 202401 under 610 becomes the month 2024-01, while
  // 202405 under 616 becomes the week 2024-W05. The codes 10 and 1020 guard against comparing just
  // a prefix of 102.
  const Case cases[] = {
      {"20240115", "102", "2024-01-15"},
      {"20240115", std::nullopt, "2024-01-15"},  // no code counts as 102
      {"202401", "610", "2024-01"},
      {"202405", "616", "2024-W05"},
      // Anything not of the exact shape is kept as written, never garbled.
      {"15.01.2024", "102", "15.01.2024"},
      {"2024-01-15", "102", "2024-01-15"},
      {"2024011", "102", "2024011"},
      {"202401150", "102", "202401150"},
      {"20240115", "610", "20240115"},
      {"2024-01", "610", "2024-01"},
      {"２０２４０１１５", "102", "２０２４０１１５"},  // full-width digits are not ASCII digits
      {"20240115", "203", "20240115"},
      {"20240115", "10", "20240115"},
      {"20240115", "1020", "20240115"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_cii_date(c.text, c.code), c.expected) << c.text << " / " << c.code.value_or("(none)");
}

// Two forms of one date are kept on purpose: the model gets the normalised form, the field list
// the trimmed source text. The blanks around 102 in the format attribute must be trimmed too, or
// the code would not match and the date would stay 20240115.
TEST(CiiDate, RecordsTheTextAsWrittenAndReturnsTheNormalisedForm) {
  const Invoice inv = read(cii(R"(<rsm:ExchangedDocument>
      <ram:IssueDateTime><udt:DateTimeString format=" 102 "> 20240115 </udt:DateTimeString></ram:IssueDateTime>
    </rsm:ExchangedDocument>)"));
  EXPECT_EQ(inv.issueDate, "2024-01-15");
  ASSERT_EQ(inv.fields.size(), 1u);
  EXPECT_EQ(inv.fields[0].value, "20240115");
  EXPECT_EQ(inv.fields[0].path, "/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:IssueDateTime/udt:DateTimeString");

  // An element holding nothing but blanks counts as absent. It must leave neither a date nor an
  // entry in the field list.
  const Invoice blank = read(cii(R"(<rsm:ExchangedDocument>
      <ram:IssueDateTime><udt:DateTimeString format="102">  </udt:DateTimeString></ram:IssueDateTime>
    </rsm:ExchangedDocument>)"));
  EXPECT_FALSE(blank.issueDate);
  EXPECT_TRUE(blank.fields.empty());
}

// The text must be the whole word true, in ASCII letters of either case, or exactly 1. The
// rejected values rule out shortcuts: 01 a numeric comparison, truee and tru a prefix match, and
// the full-width letters a Unicode-aware folding.
TEST(CiiChargeIndicator, TrueInAnyCaseAndOneAreCharges) {
  for (const char* t : {"true", "TRUE", "True", "1"}) EXPECT_TRUE(is_charge_indicator(t)) << t;
  for (const char* t : {"false", "0", "", "yes", "truee", "tru", "01", "ｔｒｕｅ"})
    EXPECT_FALSE(is_charge_indicator(t)) << t;
}

// Four blocks differ in how the indicator is given: as 1, as text beside a blank Indicator
// element, as false, and not at all. The same ActualAmount element is recorded as BT-99 for a
// charge and BT-92 for an allowance, so the indicator has to be known before the first field is
// recorded.
TEST(CiiAllowanceCharge, IndicatorDecidesKindAndBusinessTerms) {
  const Invoice inv = read(settlement(R"(
    <ram:SpecifiedTradeAllowanceCharge>
      <ram:ChargeIndicator><udt:Indicator>1</udt:Indicator></ram:ChargeIndicator>
      <ram:CalculationPercent>10</ram:CalculationPercent><ram:BasisAmount>100</ram:BasisAmount>
      <ram:ActualAmount>10</ram:ActualAmount><ram:ReasonCode>FC</ram:ReasonCode><ram:Reason>Fracht</ram:Reason>
      <ram:CategoryTradeTax><ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:CategoryTradeTax>
    </ram:SpecifiedTradeAllowanceCharge>
    <ram:SpecifiedTradeAllowanceCharge>
      <ram:ChargeIndicator><udt:Indicator> </udt:Indicator>True</ram:ChargeIndicator>
      <ram:ActualAmount>2</ram:ActualAmount>
    </ram:SpecifiedTradeAllowanceCharge>
    <ram:SpecifiedTradeAllowanceCharge>
      <ram:ChargeIndicator><udt:Indicator>false</udt:Indicator></ram:ChargeIndicator>
      <ram:ActualAmount>3</ram:ActualAmount>
      <ram:CategoryTradeTax><ram:CategoryCode>S</ram:CategoryCode><ram:ApplicablePercent>7</ram:ApplicablePercent></ram:CategoryTradeTax>
    </ram:SpecifiedTradeAllowanceCharge>
    <ram:SpecifiedTradeAllowanceCharge><ram:ActualAmount>4</ram:ActualAmount></ram:SpecifiedTradeAllowanceCharge>)"));
  ASSERT_EQ(inv.allowancesCharges.size(), 4u);
  const AllowanceCharge& charge = inv.allowancesCharges[0];
  EXPECT_TRUE(charge.isCharge);
  EXPECT_EQ(charge.percent, "10");
  EXPECT_EQ(charge.baseAmount, "100");
  EXPECT_EQ(charge.reasonCode, "FC");
  // The VAT rate is accepted under two element names: RateApplicablePercent gives 19 here,
  // ApplicablePercent gives 7 in the third block.
  EXPECT_EQ(charge.vatRate, "19");
  // The Indicator child is present but blank, so the reader has to fall back to the text True that
  // stands directly in ChargeIndicator.
  EXPECT_TRUE(inv.allowancesCharges[1].isCharge) << "indicator written directly in ChargeIndicator";
  EXPECT_FALSE(inv.allowancesCharges[2].isCharge);
  EXPECT_EQ(inv.allowancesCharges[2].vatRate, "7");
  EXPECT_FALSE(inv.allowancesCharges[3].isCharge) << "no indicator";
  EXPECT_EQ(recorded(inv), (Strings{"BT-101=10", "BT-100=100", "BT-99=10", "BT-105=FC", "BT-104=Fracht", "BT-102=S",
                                    "BT-103=19", "BT-99=2", "BT-92=3", "BT-95=S", "BT-96=7", "BT-92=4"}));
}

// One body is read as seller and as payee, so a difference between the two results can come from
// the role alone.
TEST(CiiParty, RolesDecideBusinessTermsAndReadingOrder) {
  // The body is deliberately out of order and ambiguous: an ID follows the GlobalID, a trading
  // name stands outside the legal organisation where it is ignored, and the last of three tax
  // registrations has no scheme.
  const std::string party_body = R"(
      <ram:ID>A</ram:ID><ram:GlobalID schemeID="0088">G</ram:GlobalID><ram:ID schemeID=" ">B</ram:ID>
      <ram:Name>Firma</ram:Name><ram:Description>Sitz Berlin</ram:Description>
      <ram:TradingBusinessName>not read here</ram:TradingBusinessName>
      <ram:SpecifiedLegalOrganization><ram:ID schemeID="0002">HRB 1</ram:ID>
        <ram:TradingBusinessName>Handelsname</ram:TradingBusinessName></ram:SpecifiedLegalOrganization>
      <ram:DefinedTradeContact><ram:PersonName>Max Muster</ram:PersonName><ram:DepartmentName>Einkauf</ram:DepartmentName>
        <ram:TelephoneUniversalCommunication><ram:CompleteNumber>0301</ram:CompleteNumber></ram:TelephoneUniversalCommunication>
        <ram:EmailURIUniversalCommunication><ram:URIID>a@b.de</ram:URIID></ram:EmailURIUniversalCommunication>
      </ram:DefinedTradeContact>
      <ram:PostalTradeAddress><ram:LineOne>Weg 1</ram:LineOne><ram:PostcodeCode>10115</ram:PostcodeCode>
        <ram:CityName>Berlin</ram:CityName><ram:CountryID>DE</ram:CountryID></ram:PostalTradeAddress>
      <ram:URIUniversalCommunication><ram:URIID schemeID="EM">r@b.de</ram:URIID></ram:URIUniversalCommunication>
      <ram:SpecifiedTaxRegistration><ram:ID schemeID="VA">DE1</ram:ID></ram:SpecifiedTaxRegistration>
      <ram:SpecifiedTaxRegistration><ram:ID schemeID="FC">12/345</ram:ID></ram:SpecifiedTaxRegistration>
      <ram:SpecifiedTaxRegistration><ram:ID>DE2</ram:ID></ram:SpecifiedTaxRegistration>)";
  const Invoice inv = read(transaction("<ram:ApplicableHeaderTradeAgreement><ram:SellerTradeParty>" + party_body +
                                       "</ram:SellerTradeParty></ram:ApplicableHeaderTradeAgreement>"
                                       "<ram:ApplicableHeaderTradeSettlement><ram:PayeeTradeParty>" +
                                       party_body + "</ram:PayeeTradeParty></ram:ApplicableHeaderTradeSettlement>"));
  const Party& s = inv.seller;
  ASSERT_EQ(s.ids.size(), 3u);
  EXPECT_EQ(s.ids[1].value, "B") << "every ID before every GlobalID";
  EXPECT_EQ(s.ids[2].scheme, "0088");
  EXPECT_FALSE(s.ids[1].scheme) << "a blank scheme is none";
  EXPECT_EQ(s.legalInfo, "Sitz Berlin");
  EXPECT_EQ(s.tradingName, "Handelsname");
  // The model joins person and department into one name, while the field list below records just
  // the person as BT-41.
  EXPECT_EQ(s.contact.name, "Max Muster (Einkauf)");
  EXPECT_EQ(s.address.postcode, "10115");
  EXPECT_EQ(s.endpoint->scheme, "EM");
  // A registration without a scheme is taken as a VAT id, so DE2 replaces DE1. The FC registration
  // goes to taxRegId and is left alone by it.
  EXPECT_EQ(s.vatId, "DE2") << "a later registration replaces an earlier one";
  EXPECT_EQ(s.taxRegId, "12/345");
  ASSERT_TRUE(inv.payee);
  EXPECT_FALSE(inv.payee->legalInfo) << "legal information is the seller's only";
  EXPECT_EQ(inv.payee->vatId, "DE2");

  // Reading order shows here: the postcode BT-38 comes before the street BT-35 although the XML
  // has them the other way round. DE1 stays recorded even though the model no longer holds it.
  const Strings seller_fields{"BT-29=A",           "BT-29=B",           "BT-29=G  [0088]",
                              "BT-27=Firma",       "BT-33=Sitz Berlin", "BT-30=HRB 1  [0002]",
                              "BT-28=Handelsname", "BT-41=Max Muster",  "BT-42=0301",
                              "BT-43=a@b.de",      "BT-38=10115",       "BT-35=Weg 1",
                              "BT-37=Berlin",      "BT-40=DE",          "BT-34=r@b.de  [EM]",
                              "BT-31=DE1",         "BT-32=12/345",      "BT-31=DE2"};
  // Entries starting with an equals sign were read but have no business term for a payee. The
  // description is missing altogether, which makes 17 entries against the seller's 18.
  const Strings payee_fields{"BT-60=A",      "BT-60=B",      "BT-60=G  [0088]", "BT-59=Firma",   "BT-61=HRB 1  [0002]",
                             "=Handelsname", "=Max Muster",  "=0301",           "=a@b.de",       "BT-67=10115",
                             "BT-64=Weg 1",  "BT-66=Berlin", "BT-69=DE",        "=r@b.de  [EM]", "=DE1",
                             "BT-32=12/345", "=DE2"};
  // The agreement with the seller is read before the settlement with the payee, so the lists are
  // joined in that order.
  Strings expected = seller_fields;
  expected.insert(expected.end(), payee_fields.begin(), payee_fields.end());
  EXPECT_EQ(recorded(inv), expected);
}

TEST(CiiParty, ContactNameAndTaxRepresentative) {
  struct Case {
    const char* contact;
    Text name;
  };
  // With one part missing, the other stands alone without brackets. A blank person name gives no
  // name at all, not an empty string.
  const Case cases[] = {
      {"<ram:DepartmentName>Einkauf</ram:DepartmentName>", "Einkauf"},
      {"<ram:PersonName>Max</ram:PersonName>", "Max"},
      {"<ram:PersonName> </ram:PersonName>", std::nullopt},
  };
  for (const auto& c : cases) {
    const Invoice inv = read(transaction(std::string("<ram:ApplicableHeaderTradeAgreement><ram:BuyerTradeParty>"
                                                     "<ram:DefinedTradeContact>") +
                                         c.contact +
                                         "</ram:DefinedTradeContact></ram:BuyerTradeParty>"
                                         "<ram:SellerTaxRepresentativeTradeParty><ram:ID>T</ram:ID>"
                                         "<ram:SpecifiedTaxRegistration><ram:ID schemeID=\"FC\">F</ram:ID>"
                                         "</ram:SpecifiedTaxRegistration></ram:SellerTaxRepresentativeTradeParty>"
                                         "</ram:ApplicableHeaderTradeAgreement>"));
    EXPECT_EQ(inv.buyer.contact.name, c.name) << c.contact;
    ASSERT_TRUE(inv.taxRepresentative);
    EXPECT_EQ(inv.taxRepresentative->taxRegId, "F");
    // The tax representative is the last thing read in this document, so its registration is the
    // final field and its ID, T, the one before it. Adding elements after it to the fixture would
    // break both index-based checks.
    EXPECT_EQ(inv.fields.back().bt, "BT-32");
    EXPECT_EQ(inv.fields[inv.fields.size() - 2].bt, "") << "tax representative ids have no business term";
  }
}

}  // namespace
}  // namespace lr
