/*
 * Reads small hand-made CII documents and checks the resulting invoice from the outside: the typed
 * model, the ordered list of recorded fields and the German parse warnings. The fragments are put
 * into a document at different levels by cii, transaction and settlement, so a test shows just the
 * part it is about. The tests go from the document frame through references, payment, totals and
 * taxes to the invoice lines. Many expectations concern repeated elements, where the rule differs
 * from field to field: sometimes the first one counts, sometimes the last. The field list can
 * still hold values that the model has since replaced.
 */
#include <gtest/gtest.h>

#include "tests/cii/cii_support.h"

namespace lr {
namespace {

using namespace cii_test;

// The fixture ends after the document header, so it also shows that a missing transaction is no
// reason to fail: the header data is kept and a warning is added.
TEST(CiiFrame, HeaderNotesAndMissingTransaction) {
  const Invoice inv = read(cii(R"(
    <rsm:ExchangedDocumentContext>
      <ram:BusinessProcessSpecifiedDocumentContextParameter><ram:ID>P1</ram:ID></ram:BusinessProcessSpecifiedDocumentContextParameter>
      <ram:GuidelineSpecifiedDocumentContextParameter><ram:ID> urn:cen.eu:en16931:2017 </ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>
    </rsm:ExchangedDocumentContext>
    <rsm:ExchangedDocument>
      <ram:ID>R-1</ram:ID><ram:TypeCode>380</ram:TypeCode>
      <ram:IssueDateTime><udt:DateTimeString format="102">20240115</udt:DateTimeString></ram:IssueDateTime>
      <ram:IncludedNote><ram:Content>eins</ram:Content><ram:Content> </ram:Content><ram:Content>zwei</ram:Content>
        <ram:SubjectCode>AAI</ram:SubjectCode></ram:IncludedNote>
      <ram:IncludedNote><ram:Content>  </ram:Content><ram:SubjectCode>REG</ram:SubjectCode></ram:IncludedNote>
    </rsm:ExchangedDocument>)"));
  EXPECT_EQ(inv.format.customizationId, "urn:cen.eu:en16931:2017");
  // The identifier is held twice, trimmed for comparison and with its outer blanks exactly as in
  // the XML.
  EXPECT_EQ(inv.format.customizationIdRaw, " urn:cen.eu:en16931:2017 ");
  EXPECT_EQ(inv.issueDate, "2024-01-15");
  ASSERT_EQ(inv.notes.size(), 1u) << "a blank note is skipped with its subject";
  // The blank Content between the two others is dropped before joining. Otherwise the text would
  // contain an empty line.
  EXPECT_EQ(inv.notes[0].text, "eins\nzwei");
  EXPECT_EQ(inv.notes[0].subject, "AAI");
  // The two contents form a single BT-22 entry, and it comes before its subject code. The subject
  // REG of the blank note must not turn up here.
  EXPECT_EQ(recorded(inv), (Strings{"BT-23=P1", "BT-24=urn:cen.eu:en16931:2017", "BT-1=R-1", "BT-3=380",
                                    "BT-2=20240115", "BT-22=eins\nzwei", "BT-21=AAI"}));
  // Positions in paths count from 1. A note joined from several contents carries the path of the
  // first one.
  EXPECT_EQ(inv.fields[5].path, "/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/ram:IncludedNote[1]/ram:Content[1]");
  EXPECT_EQ(inv.parseWarnings, Strings{"SupplyChainTradeTransaction fehlt – keine Handelsdaten vorhanden."});
}

// The ZUGFeRD 1.0 names read the same fields as the D16B names, in any mixture.
TEST(CiiFrame, ZugferdOneNamesAndMixtures) {
  // Apart from the older root and block names, this document mixes in
  // ApplicableHeaderTradeAgreement, a D16B name. The order reference uses ID where the newer form
  // has IssuerAssignedID. The names therefore have to be accepted element by element; choosing one
  // set of names from the root would lose the agreement.
  const std::string zf1 = R"(<rsm:CrossIndustryDocument xmlns:rsm="urn:ferd:CrossIndustryDocument:invoice:1p0"
      xmlns:ram="urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:12"
      xmlns:udt="urn:un:unece:uncefact:data:standard:UnqualifiedDataType:15">
    <rsm:SpecifiedExchangedDocumentContext><ram:GuidelineSpecifiedDocumentContextParameter>
      <ram:ID>urn:ferd:CrossIndustryDocument:invoice:1p0:comfort</ram:ID></ram:GuidelineSpecifiedDocumentContextParameter>
    </rsm:SpecifiedExchangedDocumentContext>
    <rsm:HeaderExchangedDocument><ram:ID>471102</ram:ID></rsm:HeaderExchangedDocument>
    <rsm:SpecifiedSupplyChainTradeTransaction>
      <ram:ApplicableHeaderTradeAgreement><ram:BuyerReference>B-1</ram:BuyerReference>
        <ram:BuyerOrderReferencedDocument><ram:ID>O-1</ram:ID></ram:BuyerOrderReferencedDocument>
      </ram:ApplicableHeaderTradeAgreement>
      <ram:ApplicableSupplyChainTradeDelivery><ram:ActualDeliverySupplyChainEvent><ram:OccurrenceDateTime>
        <udt:DateTimeString format="102">20130603</udt:DateTimeString></ram:OccurrenceDateTime></ram:ActualDeliverySupplyChainEvent>
      </ram:ApplicableSupplyChainTradeDelivery>
      <ram:ApplicableSupplyChainTradeSettlement>
        <ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>
        <ram:ApplicableTradeTax><ram:CalculatedAmount>19</ram:CalculatedAmount><ram:ApplicablePercent>19</ram:ApplicablePercent></ram:ApplicableTradeTax>
        <ram:SpecifiedTradeSettlementMonetarySummation><ram:DuePayableAmount>119</ram:DuePayableAmount></ram:SpecifiedTradeSettlementMonetarySummation>
      </ram:ApplicableSupplyChainTradeSettlement>
      <ram:IncludedSupplyChainTradeLineItem>
        <ram:SpecifiedSupplyChainTradeAgreement><ram:NetPriceProductTradePrice><ram:ChargeAmount>100</ram:ChargeAmount></ram:NetPriceProductTradePrice></ram:SpecifiedSupplyChainTradeAgreement>
        <ram:SpecifiedSupplyChainTradeDelivery><ram:BilledQuantity unitCode="C62">1</ram:BilledQuantity></ram:SpecifiedSupplyChainTradeDelivery>
        <ram:SpecifiedSupplyChainTradeSettlement>
          <ram:ApplicableTradeTax><ram:CategoryCode>S</ram:CategoryCode><ram:ApplicablePercent>19</ram:ApplicablePercent></ram:ApplicableTradeTax>
          <ram:SpecifiedTradeSettlementMonetarySummation><ram:LineTotalAmount>100</ram:LineTotalAmount></ram:SpecifiedTradeSettlementMonetarySummation>
        </ram:SpecifiedSupplyChainTradeSettlement>
      </ram:IncludedSupplyChainTradeLineItem>
    </rsm:SpecifiedSupplyChainTradeTransaction></rsm:CrossIndustryDocument>)";
  // The text has its own root element and is read as it is, without a wrapper.
  const Invoice inv = read(zf1);
  EXPECT_EQ(inv.format.customizationId, "urn:ferd:CrossIndustryDocument:invoice:1p0:comfort");
  EXPECT_EQ(inv.number, "471102");
  EXPECT_EQ(inv.buyerReference, "B-1");
  EXPECT_EQ(inv.orderRef, "O-1");
  EXPECT_EQ(inv.delivery.date, "2013-06-03");
  EXPECT_EQ(inv.currency, "EUR");
  ASSERT_EQ(inv.vat.size(), 1u);
  EXPECT_EQ(inv.vat[0].rate, "19");
  // The summation element has the same name in the header and in the line. Its place decides the
  // target: 119 goes to the invoice totals, and the 100 inside the line to the line's net amount.
  EXPECT_EQ(inv.totals.payable, "119");
  ASSERT_EQ(inv.lines.size(), 1u);
  const InvoiceLine& l = inv.lines[0];
  EXPECT_EQ(l.netPrice, "100");
  EXPECT_EQ(l.quantity, "1");
  EXPECT_EQ(l.unit, "C62");
  EXPECT_EQ(l.vatRate, "19");
  EXPECT_EQ(l.netAmount, "100");
  // No warning also proves that the transaction was recognised under its older name, as a missing
  // one is reported.
  EXPECT_TRUE(inv.parseWarnings.empty());
}

// The type code sorts the additional documents: 50 is the tender reference, 130 the invoiced
// object, and the others here become attachments. The code is trimmed but compared as text, so "
// 130 " matches while 0130 does not and makes A-1 an attachment.
TEST(CiiFrame, ReferencesAttachmentsAndDelivery) {
  const Invoice inv = read(transaction(R"(
    <ram:ApplicableHeaderTradeAgreement>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>T-1</ram:IssuerAssignedID><ram:TypeCode>50</ram:TypeCode></ram:AdditionalReferencedDocument>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>OBJ</ram:IssuerAssignedID><ram:TypeCode> 130 </ram:TypeCode></ram:AdditionalReferencedDocument>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>A-1</ram:IssuerAssignedID><ram:TypeCode>0130</ram:TypeCode></ram:AdditionalReferencedDocument>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>A-2</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode>
        <ram:Name>Stunden</ram:Name>
        <ram:AttachmentBinaryObject mimeCode="text/plain" filename="a.txt">
          SGFs
          bG8=
        </ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>
      <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>A-3</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode>
        <ram:AttachmentBinaryObject mimeCode="application/pdf" filename="b.pdf">SGVsbG8</ram:AttachmentBinaryObject></ram:AdditionalReferencedDocument>
      <ram:AdditionalReferencedDocument><ram:TypeCode>50</ram:TypeCode></ram:AdditionalReferencedDocument>
    </ram:ApplicableHeaderTradeAgreement>
    <ram:ApplicableHeaderTradeDelivery>
      <ram:ShipToTradeParty><ram:ID>L-2</ram:ID><ram:GlobalID schemeID="0088"> </ram:GlobalID><ram:Name>Lager</ram:Name>
        <ram:PostalTradeAddress><ram:CityName>Köln</ram:CityName></ram:PostalTradeAddress></ram:ShipToTradeParty>
      <ram:DespatchAdviceReferencedDocument><ram:IssuerAssignedID>D-1</ram:IssuerAssignedID></ram:DespatchAdviceReferencedDocument>
    </ram:ApplicableHeaderTradeDelivery>)"));
  // The last document of type 50 has no id and clears the reference. T-1 stays in the field list
  // below, because it was recorded when the first one was read.
  EXPECT_FALSE(inv.tenderRef) << "a later type 50 document without id replaces the earlier id";
  EXPECT_EQ(inv.invoicedObject, "OBJ");
  ASSERT_EQ(inv.attachments.size(), 3u);
  EXPECT_EQ(inv.attachments[0].id, "A-1");
  // A-1 has no binary object. It is listed as an attachment all the same, without content.
  EXPECT_FALSE(inv.attachments[0].hasContent);
  // Line breaks and indentation inside the Base64 text are ignored: SGFs and bG8= together decode
  // to the five bytes of Hallo.
  EXPECT_EQ(inv.attachments[1].size, 5u);
  EXPECT_EQ(inv.attachments[1].filename, "a.txt");
  // SGVsbG8 has seven characters and no padding, so it is rejected as Base64. The attachment
  // itself stays in the list, and a warning names the file and its type.
  EXPECT_FALSE(inv.attachments[2].hasContent);
  // Contents are kept in a list of their own that holds just what was decoded: one entry for three
  // attachments. The two lists must not be indexed alike.
  EXPECT_EQ(inv.attachmentContents, Strings{"Hallo"});
  EXPECT_EQ(inv.parseWarnings, Strings{"Anlage b.pdf (application/pdf): Base64-Inhalt ist nicht dekodierbar."});
  EXPECT_EQ(inv.delivery.locationId->value, "L-2") << "an empty GlobalID gives way to the ID";
  EXPECT_EQ(inv.delivery.address.city, "Köln");
  EXPECT_FALSE(inv.delivery.date);
  EXPECT_EQ(inv.despatchAdviceRef, "D-1");
  // The file name is recorded as BT-125 for b.pdf too, although its content could not be decoded.
  // For the delivery address the name BT-70 comes before the location id BT-71, the reverse of the
  // XML.
  EXPECT_EQ(recorded(inv), (Strings{"BT-17=T-1", "BT-18=OBJ", "BT-122=A-1", "BT-122=A-2", "BT-123=Stunden",
                                    "BT-125=a.txt (text/plain)", "BT-122=A-3", "BT-125=b.pdf (application/pdf)",
                                    "BT-70=Lager", "BT-71=L-2", "BT-77=Köln", "BT-16=D-1"}));
}

// Three payment means and three blocks of terms cover a transfer to two accounts, a direct debit,
// and a bank given without an account but with a card. Terms and means are separate elements in
// the XML, so the reader has to bring the mandate over to the means it belongs to.
TEST(CiiSettlement, PaymentMeansTermsAndMandates) {
  const Invoice inv = read(settlement(R"(
    <ram:CreditorReferenceID>CR</ram:CreditorReferenceID><ram:PaymentReference>VZ</ram:PaymentReference>
    <ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode>
      <ram:PayeePartyCreditorFinancialAccount><ram:IBANID>DE1</ram:IBANID><ram:AccountName>Konto</ram:AccountName></ram:PayeePartyCreditorFinancialAccount>
      <ram:PayeePartyCreditorFinancialAccount><ram:IBANID> </ram:IBANID><ram:ProprietaryID>P2</ram:ProprietaryID></ram:PayeePartyCreditorFinancialAccount>
      <ram:PayeeSpecifiedCreditorFinancialInstitution><ram:BICID>BIC1</ram:BICID></ram:PayeeSpecifiedCreditorFinancialInstitution>
    </ram:SpecifiedTradeSettlementPaymentMeans>
    <ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>59</ram:TypeCode>
      <ram:PayerPartyDebtorFinancialAccount><ram:IBANID>DE9</ram:IBANID></ram:PayerPartyDebtorFinancialAccount>
    </ram:SpecifiedTradeSettlementPaymentMeans>
    <ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>30</ram:TypeCode>
      <ram:PayeeSpecifiedCreditorFinancialInstitution><ram:BICID>BIC3</ram:BICID></ram:PayeeSpecifiedCreditorFinancialInstitution>
      <ram:ApplicableTradeSettlementFinancialCard><ram:ID>1234</ram:ID><ram:CardholderName>M</ram:CardholderName></ram:ApplicableTradeSettlementFinancialCard>
    </ram:SpecifiedTradeSettlementPaymentMeans>
    <ram:SpecifiedTradePaymentTerms><ram:Description>14 Tage</ram:Description>
      <ram:DirectDebitMandateID>M1</ram:DirectDebitMandateID></ram:SpecifiedTradePaymentTerms>
    <ram:SpecifiedTradePaymentTerms>
      <ram:DueDateDateTime><udt:DateTimeString format="102">20240215</udt:DateTimeString></ram:DueDateDateTime>
      <ram:DirectDebitMandateID>M2</ram:DirectDebitMandateID></ram:SpecifiedTradePaymentTerms>
    <ram:SpecifiedTradePaymentTerms>
      <ram:DueDateDateTime><udt:DateTimeString format="102">20240301</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>)"));
  const Payment& p = inv.payment;
  ASSERT_EQ(p.means.size(), 3u);
  ASSERT_EQ(p.means[0].transfers.size(), 2u);
  EXPECT_EQ(p.means[0].transfers[0].bic, "BIC1");
  EXPECT_FALSE(p.means[0].transfers[1].bic) << "the institution belongs to the first account only";
  // The blank IBAN gives way to the ProprietaryID, which is then stored in the same member and
  // recorded under the same term, BT-84.
  EXPECT_EQ(p.means[0].transfers[1].iban, "P2");
  EXPECT_EQ(p.means[1].mandateId, "M2") << "mandates go to the direct debit; a later one replaces";
  EXPECT_FALSE(p.means[0].mandateId);
  EXPECT_EQ(p.means[1].debitedAccount, "DE9");
  // A bank without an account still makes a transfer, so that its BIC is not lost. The IBAN stays
  // empty.
  ASSERT_EQ(p.means[2].transfers.size(), 1u);
  EXPECT_EQ(p.means[2].transfers[0].bic, "BIC3");
  EXPECT_FALSE(p.means[2].transfers[0].iban);
  EXPECT_EQ(p.means[2].cardNumber, "1234");
  // The two later blocks have no description and add nothing here, not even an empty string.
  EXPECT_EQ(p.terms, Strings{"14 Tage"});
  // For the due date the first one counts: 1 March is neither stored nor recorded. Mandates in the
  // same blocks follow the opposite rule.
  EXPECT_EQ(p.dueDate, "2024-02-15");
  // The BIC is recorded ahead of the account it is attached to, but BIC3 comes after the card
  // data, since a transfer without an account is added last. Both mandates appear, M1 included,
  // although the model keeps just M2.
  EXPECT_EQ(recorded(inv), (Strings{"BT-90=CR", "BT-83=VZ", "BT-81=58", "BT-86=BIC1", "BT-84=DE1", "BT-85=Konto",
                                    "BT-84=P2", "BT-81=59", "BT-91=DE9", "BT-81=30", "BT-87=1234", "BT-88=M",
                                    "BT-86=BIC3", "BT-20=14 Tage", "BT-89=M1", "BT-9=20240215", "BT-89=M2"}));

  // Here no payment means exists that could take the mandate. The first block makes an entry for
  // it and the second must find that one again, so the result is a single entry holding N.
  const Invoice none =
      read(settlement(R"(<ram:SpecifiedTradePaymentTerms><ram:DirectDebitMandateID>M</ram:DirectDebitMandateID>
      </ram:SpecifiedTradePaymentTerms><ram:SpecifiedTradePaymentTerms><ram:DirectDebitMandateID>N</ram:DirectDebitMandateID>
      </ram:SpecifiedTradePaymentTerms>)"));
  ASSERT_EQ(none.payment.means.size(), 1u) << "one entry made for the mandate, reused by the next";
  EXPECT_EQ(none.payment.means[0].mandateId, "N");
  // The made-up entry carries no type code, because none was given in the document.
  EXPECT_FALSE(none.payment.means[0].code);
}

// The currency of an amount decides which total it is, not its position: the invoice currency
// gives BT-110, the tax currency BT-111. Both currency codes therefore have to be known before the
// amounts are sorted.
TEST(CiiSettlement, TaxCurrencyTotalsInEitherOrder) {
  struct Case {
    const char* currencies;
    const char* amounts;
    // The total in the invoice currency and the one in the tax currency. nullopt means that the
    // second must stay empty.
    Text taxTotal, taxTotalTaxCurrency;
    Strings fields;
  };
  // The first two rows swap the amounts, the second with a blank one between that is skipped. In
  // the third both currencies are EUR: 19 is the total, and 20 is dropped instead of being taken
  // for the tax currency. In the fourth an amount without currency counts as invoice currency, and
  // the USD amount is ignored because no tax currency is declared.
  const Case cases[] = {
      {"<ram:TaxCurrencyCode>USD</ram:TaxCurrencyCode><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
       R"(<ram:TaxTotalAmount currencyID="USD">21</ram:TaxTotalAmount><ram:TaxTotalAmount currencyID="EUR">19</ram:TaxTotalAmount>)",
       "19",
       "21",
       {"BT-6=USD", "BT-5=EUR", "BT-111=21", "BT-110=19"}},
      {"<ram:TaxCurrencyCode>USD</ram:TaxCurrencyCode><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
       R"(<ram:TaxTotalAmount currencyID="EUR">19</ram:TaxTotalAmount><ram:TaxTotalAmount> </ram:TaxTotalAmount><ram:TaxTotalAmount currencyID="USD">21</ram:TaxTotalAmount>)",
       "19",
       "21",
       {"BT-6=USD", "BT-5=EUR", "BT-110=19", "BT-111=21"}},
      {"<ram:TaxCurrencyCode>EUR</ram:TaxCurrencyCode><ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
       R"(<ram:TaxTotalAmount currencyID="EUR">19</ram:TaxTotalAmount><ram:TaxTotalAmount currencyID="EUR">20</ram:TaxTotalAmount>)",
       "19",
       std::nullopt,
       {"BT-6=EUR", "BT-5=EUR", "BT-110=19"}},
      {"<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>",
       R"(<ram:TaxTotalAmount>19</ram:TaxTotalAmount><ram:TaxTotalAmount currencyID="USD">21</ram:TaxTotalAmount>)",
       "19",
       std::nullopt,
       {"BT-5=EUR", "BT-110=19"}},
  };
  for (const auto& c : cases) {
    const Invoice inv =
        read(settlement(std::string(c.currencies) + "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" +
                        c.amounts + "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>"));
    EXPECT_EQ(inv.totals.taxTotal, c.taxTotal) << c.amounts;
    EXPECT_EQ(inv.totals.taxTotalTaxCurrency, c.taxTotalTaxCurrency) << c.amounts;
    // Amounts that were not used must also be missing from the field list, such as 20 in the third
    // row and 21 in the fourth.
    EXPECT_EQ(recorded(inv), c.fields) << c.amounts;
  }
}

// Covers header blocks whose place in the result differs from the XML, or where one of several
// entries counts. The logistics charge is written first but has to come out after the ordinary
// allowance.
TEST(CiiSettlement, TaxPointChargesAfterAllowancesPeriodAndPreceding) {
  const Invoice inv = read(settlement(R"(
    <ram:SpecifiedLogisticsServiceCharge><ram:Description>Porto</ram:Description><ram:AppliedAmount>5</ram:AppliedAmount>
      <ram:AppliedTradeTax><ram:CategoryCode>S</ram:CategoryCode><ram:ApplicablePercent>19</ram:ApplicablePercent></ram:AppliedTradeTax>
    </ram:SpecifiedLogisticsServiceCharge>
    <ram:ApplicableTradeTax><ram:CategoryCode>S</ram:CategoryCode></ram:ApplicableTradeTax>
    <ram:ApplicableTradeTax><ram:TaxPointDate><udt:DateString format="610">20240110</udt:DateString></ram:TaxPointDate>
      <ram:DueDateTypeCode>5</ram:DueDateTypeCode></ram:ApplicableTradeTax>
    <ram:ApplicableTradeTax><ram:TaxPointDate><udt:DateString>20240111</udt:DateString></ram:TaxPointDate>
      <ram:DueDateTypeCode>29</ram:DueDateTypeCode></ram:ApplicableTradeTax>
    <ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString format="102">20240101</udt:DateTimeString></ram:StartDateTime></ram:BillingSpecifiedPeriod>
    <ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>false</udt:Indicator></ram:ChargeIndicator>
      <ram:ActualAmount>1</ram:ActualAmount></ram:SpecifiedTradeAllowanceCharge>
    <ram:InvoiceReferencedDocument><ram:FormattedIssueDateTime><qdt:DateTimeString format="102">20231201</qdt:DateTimeString></ram:FormattedIssueDateTime></ram:InvoiceReferencedDocument>
    <ram:InvoiceReferencedDocument><ram:IssuerAssignedID>R-0</ram:IssuerAssignedID>
      <ram:FormattedIssueDateTime><qdt:DateTimeString format="102">20231201</qdt:DateTimeString></ram:FormattedIssueDateTime></ram:InvoiceReferencedDocument>
    <ram:ReceivableSpecifiedTradeAccountingAccount><ram:ID>4711</ram:ID></ram:ReceivableSpecifiedTradeAccountingAccount>)"));
  // Under the declared format 610 these eight digits would not fit and would be kept as 20240110.
  // The expected result shows that the attribute is not used. The third tax block, with 11
  // January, does not replace the date.
  EXPECT_EQ(inv.taxPointDate, "2024-01-10") << "always read as 102, whatever the format attribute says";
  // The first code found is kept, as with the date. The first tax block has neither, so the search
  // has to go on past it, and the later 29 is ignored.
  EXPECT_EQ(inv.taxPointCode, "5");
  // Every tax block makes an entry, including the two that hold nothing but tax point data.
  ASSERT_EQ(inv.vat.size(), 3u);
  ASSERT_EQ(inv.allowancesCharges.size(), 2u);
  EXPECT_FALSE(inv.allowancesCharges[0].isCharge);
  // A logistics charge has no indicator and counts as a charge by its element name. Its
  // description becomes the reason, and AppliedAmount the amount.
  const AllowanceCharge& logistics = inv.allowancesCharges[1];
  EXPECT_TRUE(logistics.isCharge);
  EXPECT_EQ(logistics.amount, "5");
  EXPECT_EQ(logistics.reason, "Porto");
  EXPECT_EQ(logistics.vatRate, "19");
  // A preceding invoice without a number is left out entirely, so its date is missing from the
  // field list as well. The second reference, with the same date, is kept.
  ASSERT_EQ(inv.preceding.size(), 1u);
  EXPECT_EQ(inv.preceding[0].date, "2023-12-01");
  EXPECT_EQ(inv.invoicingPeriod.start, "2024-01-01");
  // The date and code of the tax point appear once each, right after the category of the first tax
  // block. BT-99 and the other logistics fields follow BT-92, which matches the order of the
  // model.
  EXPECT_EQ(recorded(inv),
            (Strings{"BT-118=S", "BT-7=20240110", "BT-8=5", "BT-73=20240101", "BT-92=1", "BT-99=5", "BT-104=Porto",
                     "BT-102=S", "BT-103=19", "BT-25=R-0", "BT-26=20231201", "BT-19=4711"}));
}

// One line packed with competing values: two notes, two basis quantities, four price adjustments
// and two referenced documents. It shows which one wins, and which data are kept in the model
// without being recorded as a field.
TEST(CiiLines, ItemPriceQuantityAndContext) {
  const Invoice inv = read(transaction(R"(
    <ram:IncludedSupplyChainTradeLineItem>
      <ram:AssociatedDocumentLineDocument><ram:LineID>1</ram:LineID><ram:LineStatusReasonCode>DETAIL</ram:LineStatusReasonCode>
        <ram:IncludedNote><ram:Content>a</ram:Content></ram:IncludedNote><ram:IncludedNote><ram:Content>b</ram:Content></ram:IncludedNote>
      </ram:AssociatedDocumentLineDocument>
      <ram:SpecifiedTradeProduct><ram:GlobalID schemeID="0160">4000</ram:GlobalID><ram:Name>Ware</ram:Name>
        <ram:ApplicableProductCharacteristic><ram:Value>rot</ram:Value></ram:ApplicableProductCharacteristic>
        <ram:DesignatedProductClassification><ram:ClassCode listID="TST"> 12 </ram:ClassCode></ram:DesignatedProductClassification>
        <ram:DesignatedProductClassification><ram:ClassCode> </ram:ClassCode></ram:DesignatedProductClassification>
      </ram:SpecifiedTradeProduct>
      <ram:SpecifiedLineTradeAgreement>
        <ram:GrossPriceProductTradePrice><ram:ChargeAmount>12</ram:ChargeAmount>
          <ram:BasisQuantity unitCode="KGM">2</ram:BasisQuantity>
          <ram:AppliedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>1</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>9</ram:ActualAmount></ram:AppliedTradeAllowanceCharge>
          <ram:AppliedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>TRUE</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>8</ram:ActualAmount></ram:AppliedTradeAllowanceCharge>
          <ram:AppliedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>false</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>2</ram:ActualAmount></ram:AppliedTradeAllowanceCharge>
          <ram:AppliedTradeAllowanceCharge><ram:ActualAmount>3</ram:ActualAmount></ram:AppliedTradeAllowanceCharge>
        </ram:GrossPriceProductTradePrice>
        <ram:NetPriceProductTradePrice><ram:ChargeAmount>10</ram:ChargeAmount><ram:BasisQuantity>1</ram:BasisQuantity></ram:NetPriceProductTradePrice>
      </ram:SpecifiedLineTradeAgreement>
      <ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode="H87"> </ram:BilledQuantity></ram:SpecifiedLineTradeDelivery>
      <ram:SpecifiedLineTradeSettlement>
        <ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>true</udt:Indicator></ram:ChargeIndicator>
          <ram:ActualAmount>1</ram:ActualAmount><ram:CategoryTradeTax><ram:CategoryCode>S</ram:CategoryCode></ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>
        <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>X</ram:IssuerAssignedID><ram:TypeCode>916</ram:TypeCode></ram:AdditionalReferencedDocument>
        <ram:AdditionalReferencedDocument><ram:IssuerAssignedID>OB</ram:IssuerAssignedID><ram:TypeCode>130</ram:TypeCode></ram:AdditionalReferencedDocument>
      </ram:SpecifiedLineTradeSettlement>
    </ram:IncludedSupplyChainTradeLineItem>)"));
  ASSERT_EQ(inv.lines.size(), 1u);
  const InvoiceLine& l = inv.lines[0];
  // A line has a single note, so separate IncludedNote elements are joined with a line break. In
  // the header, notes form a list.
  EXPECT_EQ(l.note, "a\nb");
  EXPECT_EQ(l.statusReason, "DETAIL");
  ASSERT_EQ(l.attributes.size(), 1u);
  // A characteristic without a name is kept with an empty one so that its value rot is not lost. A
  // classification with a blank code is dropped instead.
  EXPECT_EQ(l.attributes[0].name, "");
  ASSERT_EQ(l.classifications.size(), 1u);
  EXPECT_EQ(l.classifications[0].scheme, "TST");
  // After the two charges, the first allowance supplies the discount of 2. The last adjustment has
  // no indicator and so counts as an allowance too, but its 3 comes too late to replace the 2.
  EXPECT_EQ(l.priceDiscount, "2") << "charges in the gross price (1, TRUE) are skipped";
  EXPECT_EQ(l.baseQuantity, "1");
  // Quantity and unit are taken together: the gross price gives 2 KGM, then the net price gives 1
  // without a unit. Keeping KGM would pair the new quantity with a unit the net price never named.
  EXPECT_FALSE(l.baseUnit) << "the net price quantity replaces the unit, also with none";
  EXPECT_FALSE(l.quantity);
  // Unlike the basis quantity, the unit of a blank billed quantity is kept.
  EXPECT_EQ(l.unit, "H87");
  ASSERT_EQ(l.allowancesCharges.size(), 1u);
  EXPECT_TRUE(l.allowancesCharges[0].isCharge);
  // The fixture does give a category, S, for this charge. The header version of the same block
  // would have stored and recorded it.
  EXPECT_FALSE(l.allowancesCharges[0].vatCategory) << "not read at line level";
  // Just the type 130 document supplies an object id. The one of type 916 listed before it is
  // passed over and is not recorded either.
  EXPECT_EQ(l.objectId, "OB");
  // The part after the at sign is the field's context, the position of the line. The basis
  // quantity appears once, with the 1 that won; the 2 from the gross price is not recorded. The
  // status reason and the units are in the model but have no entry here.
  EXPECT_EQ(recorded(inv), (Strings{"BT-126=1@Position 1", "BT-127=a\nb@Position 1", "BT-157=4000  [0160]@Position 1",
                                    "BT-153=Ware@Position 1", "BT-161=rot@Position 1", "BT-158=12@Position 1",
                                    "BT-148=12@Position 1", "BT-147=2@Position 1", "BT-146=10@Position 1",
                                    "BT-149=1@Position 1", "BT-141=1@Position 1", "BT-128=OB@Position 1"}));
}

// Sub-lines name their parent; the context is the place in the document.
TEST(CiiLines, ParentLineIdNestsLines) {
  // Builds a minimal line. Without a parent the ParentLineID element is left out completely, so
  // top-level lines do not depend on how an empty one is read.
  auto item = [](const std::string& id, const std::string& parent) {
    return "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument><ram:LineID>" + id +
           "</ram:LineID>" + (parent.empty() ? "" : "<ram:ParentLineID>" + parent + "</ram:ParentLineID>") +
           "</ram:AssociatedDocumentLineDocument></ram:IncludedSupplyChainTradeLineItem>";
  };
  const Invoice inv = read(transaction(item("1", "") + item("2", "") + item("2.1", "2") + item("2.2", "2") +
                                       item("3.1", "3") + item("3", "")));
  ASSERT_EQ(inv.lines.size(), 4u);
  EXPECT_EQ(inv.lines[1].id, "2");
  ASSERT_EQ(inv.lines[1].subLines.size(), 2u);
  EXPECT_EQ(inv.lines[1].subLines[0].id, "2.1");
  EXPECT_EQ(inv.lines[1].subLines[1].id, "2.2");
  EXPECT_EQ(inv.lines[2].id, "3.1") << "a sub-line before its parent stays at the top level";
  EXPECT_EQ(inv.lines[2].parentLineId, "3");
  EXPECT_EQ(recorded(inv), (Strings{"BT-126=1@Position 1", "BT-126=2@Position 2", "BT-126=2.1@Position 3",
                                    "BT-126=2.2@Position 4", "BT-126=3.1@Position 5", "BT-126=3@Position 6"}));
}

}  // namespace
}  // namespace lr
