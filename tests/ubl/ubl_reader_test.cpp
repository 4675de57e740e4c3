/*
 * Feeds small hand-written UBL documents to read_ubl and checks its two results against each
 * other: the filled Invoice and the ordered list of fields logged by the FieldRecorder. A test
 * body usually goes through invoice() or credit_note() for its root element, then read(), and
 * recorded() turns the log into strings to compare. The log follows the reader's own order, so
 * many bodies shuffle their elements on purpose. Log and model can differ, since a recorded value
 * may later be overwritten or a model value filled by a fallback. The last tests build deeply
 * nested lines to check the depth limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ubl/ubl_reader.h"
#include "core/xml/tree.h"

namespace lr {
namespace {

// Each literal starts with a space because the string is appended directly after the root's xmlns
// attribute; without it the attributes would run together and the document would not parse.
constexpr const char* kNs =
    " xmlns:cac=\"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2\""
    " xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\"";

// The body is inserted unescaped, so it must be well-formed XML and may use just the cac and cbc
// prefixes that kNs declares.
std::string invoice(const std::string& body) {
  return std::string("<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"") + kNs + ">" + body +
         "</Invoice>";
}

std::string credit_note(const std::string& body) {
  return std::string("<CreditNote xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2\"") + kNs + ">" +
         body + "</CreditNote>";
}

// Parses the text and runs the reader with a fresh recorder. The reader leaves the fields in the
// recorder, so they are moved into the invoice here for the tests to inspect. A parse failure is
// reported as a test failure and gives back an empty Invoice, because there is no document to
// read.
Invoice read(const std::string& xml) {
  auto doc = xml::parse_xml_no_dtd(xml);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
  Invoice inv;
  if (!doc) return inv;
  FieldRecorder rec;
  read_ubl(*doc, doc->document_element(), inv, rec);
  // The context marks fields as belonging to a line. If it stayed set after the last line,
  // whatever is recorded next would be tagged with that line's position.
  EXPECT_FALSE(rec.context.has_value()) << "context left set after reading";
  inv.fields = std::move(rec.fields);
  return inv;
}

// "BT-x=value" per recorded field, with "@context" inside lines.
std::vector<std::string> recorded(const Invoice& inv) {
  std::vector<std::string> out;
  // A scheme is already part of f.value, written after two spaces in brackets, as in "HRB 1
  // [0088]".
  for (const auto& f : inv.fields) out.push_back(f.bt + "=" + f.value + (f.context ? "@" + *f.context : ""));
  return out;
}

using Strings = std::vector<std::string>;

// Covers the header fields, with repeated, blank and misplaced elements mixed in to show which
// occurrence counts.
TEST(UblHeader, ReadingOrderFirstElementAndRawCustomization) {
  // Document order differs from reading order on purpose.
  const Invoice inv = read(invoice(R"(
    <cbc:CustomizationID>  urn:cen.eu:en16931:2017 </cbc:CustomizationID>
    <cbc:ProfileID>P1</cbc:ProfileID>
    <cbc:ID> </cbc:ID><cbc:ID>ignored, the first ID is empty</cbc:ID>
    <cbc:Note>#AAI#Lieferung frei Haus</cbc:Note>
    <cbc:IssueDate>2024-01-15</cbc:IssueDate>
    <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
    <cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>
    <cbc:DueDate>2024-02-15</cbc:DueDate>
    <cbc:TaxPointDate>2024-01-10</cbc:TaxPointDate>
    <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
    <cbc:TaxCurrencyCode>SEK</cbc:TaxCurrencyCode>
    <cbc:AccountingCost>KST-1</cbc:AccountingCost>
    <cbc:BuyerReference>04011000-12345-34</cbc:BuyerReference>
    <cac:InvoicePeriod><cbc:DescriptionCode>35</cbc:DescriptionCode><cbc:EndDate>2024-01-31</cbc:EndDate>
      <cbc:StartDate>2024-01-01</cbc:StartDate></cac:InvoicePeriod>
    <cac:InvoicePeriod><cbc:StartDate>1999-01-01</cbc:StartDate></cac:InvoicePeriod>
    <cac:OrderReference><cbc:SalesOrderID>SO-1</cbc:SalesOrderID><cbc:ID>PO-1</cbc:ID></cac:OrderReference>
    <cac:BillingReference><cac:InvoiceDocumentReference><cbc:IssueDate>2023-12-01</cbc:IssueDate>
      </cac:InvoiceDocumentReference></cac:BillingReference>
    <cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>R-0</cbc:ID>
      <cbc:IssueDate>2023-11-01</cbc:IssueDate></cac:InvoiceDocumentReference></cac:BillingReference>
    <cac:ProjectReference><cbc:ID>PRJ</cbc:ID></cac:ProjectReference>
    <cac:ContractDocumentReference><cbc:ID>CON</cbc:ID></cac:ContractDocumentReference>
    <cac:OriginatorDocumentReference><cbc:ID>TEN</cbc:ID></cac:OriginatorDocumentReference>
    <cac:ReceiptDocumentReference><cbc:ID>REC</cbc:ID></cac:ReceiptDocumentReference>
    <cac:DespatchDocumentReference><cbc:ID>DES</cbc:ID></cac:DespatchDocumentReference>
    <cac:AdditionalDocumentReference><cbc:ID>OBJ-1</cbc:ID>
      <cbc:DocumentTypeCode>130</cbc:DocumentTypeCode></cac:AdditionalDocumentReference>
  )"));
  // The expected order is the reader's: the due date comes before the tax point date in the
  // document, yet BT-7 is listed well before BT-9. BT-1 is absent because the first ID is blank
  // and the second is not tried. CreditNoteTypeCode is ignored under an Invoice root, and the
  // second InvoicePeriod leaves no trace, so BT-73 stays 2024-01-01.
  EXPECT_EQ(recorded(inv), (Strings{"BT-24=urn:cen.eu:en16931:2017",
                                    "BT-23=P1",
                                    "BT-2=2024-01-15",
                                    "BT-3=380",
                                    "BT-22=#AAI#Lieferung frei Haus",
                                    "BT-7=2024-01-10",
                                    "BT-5=EUR",
                                    "BT-6=SEK",
                                    "BT-19=KST-1",
                                    "BT-10=04011000-12345-34",
                                    "BT-9=2024-02-15",
                                    "BT-73=2024-01-01",
                                    "BT-74=2024-01-31",
                                    "BT-8=35",
                                    "BT-13=PO-1",
                                    "BT-14=SO-1",
                                    "BT-25=R-0",
                                    "BT-26=2023-11-01",
                                    "BT-16=DES",
                                    "BT-15=REC",
                                    "BT-17=TEN",
                                    "BT-12=CON",
                                    "BT-11=PRJ",
                                    "BT-18=OBJ-1"}));
  EXPECT_EQ(inv.format.customizationId, "urn:cen.eu:en16931:2017");
  // The raw copy keeps the surrounding blanks, while customizationId and the recorded BT-24 are
  // trimmed.
  EXPECT_EQ(inv.format.customizationIdRaw, "  urn:cen.eu:en16931:2017 ");
  // A blank element counts as no value, so the number is unset and not an empty string.
  EXPECT_EQ(inv.number, std::nullopt);
  EXPECT_EQ(inv.typeCode, "380");
  EXPECT_EQ(inv.taxPointCode, "35");
  EXPECT_EQ(inv.invoicingPeriod.start, "2024-01-01");
  // Two billing references are given, but the first has a date and no ID. It is dropped together
  // with its date 2023-12-01, which is why BT-26 shows 2023-11-01.
  ASSERT_EQ(inv.preceding.size(), 1u);
  EXPECT_EQ(inv.preceding[0].id, "R-0");
  // Type code 130 turns an additional document reference into the invoiced object, so it must not
  // show up among the attachments as well.
  EXPECT_EQ(inv.invoicedObject, "OBJ-1");
  EXPECT_TRUE(inv.attachments.empty());
  // An element that has no sibling of the same name gets no index in its path; the line tests
  // below show the indexed form.
  EXPECT_EQ(inv.fields[0].path, "/Invoice/cbc:CustomizationID");
  // Checks just that a label exists, so its wording can change without touching this test.
  EXPECT_EQ(inv.fields[0].label.empty(), false);
  // Empty parties stay present; optional groups stay absent.
  EXPECT_FALSE(inv.buyer.name.has_value());
  EXPECT_TRUE(inv.buyer.ids.empty());
  // An unset payee tells a document without a payee apart from one whose payee is empty; seller
  // and buyer are plain members and cannot show that difference.
  EXPECT_FALSE(inv.payee.has_value());
  EXPECT_FALSE(inv.taxRepresentative.has_value());
}

// A note may start with a subject code between two # signs, which is split off into its own
// member.
TEST(UblHeader, NoteSubjectCodes) {
  struct Case {
    const char* note;
    Text subject;
    const char* text;
  };
  // The accepted codes have one to three ASCII letters or digits, and blanks after the closing #
  // are dropped. No characters (##), four characters, a hyphen, a blank, a non-ASCII letter or a
  // missing second # make the whole note plain text. The \xc3\x84 case is one letter in two UTF-8
  // bytes, so it would fit the length limit and has to fail on the kind of character.
  const Case cases[] = {
      {"#AAI#Lieferung frei Haus", "AAI", "Lieferung frei Haus"},
      {"#ZZZ#", "ZZZ", ""},
      {"#A#  Text", "A", "Text"},
      {"#12#x", "12", "x"},
      {"##Text", std::nullopt, "##Text"},
      {"#ABCD#Text", std::nullopt, "#ABCD#Text"},
      {"#A-B#Text", std::nullopt, "#A-B#Text"},
      {"# AAI#Text", std::nullopt, "# AAI#Text"},
      {"#\xc3\x84#Text", std::nullopt, "#\xc3\x84#Text"},
      {"#AAI", std::nullopt, "#AAI"},
      {"#", std::nullopt, "#"},
      {"Kein Betreff", std::nullopt, "Kein Betreff"},
  };
  for (const auto& c : cases) {
    // The second note holds blanks alone and must add neither an entry nor a recorded field, hence
    // the count of one below.
    const Invoice inv = read(invoice(std::string("<cbc:Note>") + c.note + "</cbc:Note><cbc:Note>  </cbc:Note>"));
    ASSERT_EQ(inv.notes.size(), 1u) << c.note;
    EXPECT_EQ(inv.notes[0].subject, c.subject) << c.note;
    EXPECT_EQ(inv.notes[0].text, c.text) << c.note;
    // The log keeps the note as written, with its # signs, even when the model splits it.
    EXPECT_EQ(recorded(inv), (Strings{std::string("BT-22=") + c.note})) << "whole note, subject not recorded";
  }
}

// The parties share most of their structure but treat identifiers differently, so the same SEPA
// and FC markers are given to several of them with different expected results.
TEST(UblParties, SellerBuyerPayeeTaxRepresentativeAndDelivery) {
  const Invoice inv = read(invoice(R"(
    <cac:AccountingSupplierParty><cac:Party>
      <cbc:EndpointID schemeID="EM">s@example.org</cbc:EndpointID>
      <cac:PartyIdentification><cbc:ID schemeID="SEPA">DE98ZZZ09999999999</cbc:ID></cac:PartyIdentification>
      <cac:PartyIdentification><cbc:ID schemeID="sepa">ordinary</cbc:ID></cac:PartyIdentification>
      <cac:PartyIdentification><cbc:ID schemeID="  ">plain</cbc:ID></cac:PartyIdentification>
      <cac:PartyName><cbc:Name>Handelsname</cbc:Name></cac:PartyName>
      <cac:PostalAddress><cbc:StreetName>Weg 1</cbc:StreetName><cbc:CityName>Berlin</cbc:CityName>
        <cac:AddressLine><cbc:Line>Hof</cbc:Line></cac:AddressLine><cac:AddressLine><cbc:Line>nicht</cbc:Line></cac:AddressLine>
        <cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
      <cac:PartyTaxScheme><cbc:CompanyID>DE1</cbc:CompanyID><cac:TaxScheme><cbc:ID>vat </cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
      <cac:PartyTaxScheme><cbc:CompanyID>201/113/40209</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
      <cac:PartyLegalEntity><cbc:CompanyID schemeID="0088">HRB 1</cbc:CompanyID>
        <cbc:CompanyLegalForm>GmbH</cbc:CompanyLegalForm></cac:PartyLegalEntity>
      <cac:Contact><cbc:Telephone>030 1</cbc:Telephone><cbc:Name>Frau A</cbc:Name></cac:Contact>
    </cac:Party></cac:AccountingSupplierParty>
    <cac:AccountingCustomerParty><cac:Party>
      <cac:PartyIdentification><cbc:ID schemeID="SEPA">kept for the buyer</cbc:ID></cac:PartyIdentification>
      <cac:PartyTaxScheme><cbc:CompanyID>DE2</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
      <cac:PartyTaxScheme><cbc:CompanyID>ignored</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
      <cac:PartyTaxScheme><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
      <cac:PartyLegalEntity><cbc:RegistrationName>Käufer AG</cbc:RegistrationName></cac:PartyLegalEntity>
    </cac:Party></cac:AccountingCustomerParty>
    <cac:PayeeParty>
      <cac:PartyIdentification><cbc:ID schemeID="SEPA">DE11ZZZ1</cbc:ID></cac:PartyIdentification>
      <cac:PartyIdentification><cbc:ID>P-7</cbc:ID></cac:PartyIdentification>
      <cac:PartyIdentification><cbc:ID schemeID="SEPA">DE22ZZZ2</cbc:ID></cac:PartyIdentification>
      <cac:PartyName><cbc:Name>Zahlungsempfänger</cbc:Name></cac:PartyName>
      <cac:PartyLegalEntity><cbc:CompanyID>HRB 9</cbc:CompanyID></cac:PartyLegalEntity>
    </cac:PayeeParty>
    <cac:TaxRepresentativeParty>
      <cac:PartyName><cbc:Name>Vertreter</cbc:Name></cac:PartyName>
      <cac:PartyTaxScheme><cbc:CompanyID>DE3</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
      <cac:PostalAddress><cac:Country><cbc:IdentificationCode>AT</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    </cac:TaxRepresentativeParty>
    <cac:Delivery>
      <cac:DeliveryParty><cac:PartyName><cbc:Name>Lager</cbc:Name></cac:PartyName></cac:DeliveryParty>
      <cac:DeliveryLocation><cbc:ID schemeID="0088">4000001000005</cbc:ID>
        <cac:Address><cbc:PostalZone>10115</cbc:PostalZone></cac:Address></cac:DeliveryLocation>
      <cbc:ActualDeliveryDate>2024-01-12</cbc:ActualDeliveryDate>
    </cac:Delivery>
    <cac:Delivery><cbc:ActualDeliveryDate>1999-01-01</cbc:ActualDeliveryDate></cac:Delivery>
  )"));
  // For the seller, the tax scheme is trimmed and compared without regard to case, so "vat " gives
  // BT-31, while FC gives BT-32. The buyer's FC entry is ignored, but the tax representative's
  // identifier is taken although its scheme is FC. "SEPA" is matched exactly: "sepa" is an
  // ordinary identifier. Of the seller's two address lines the first alone is read, and it is
  // listed before the city.
  EXPECT_EQ(recorded(inv),
            (Strings{"BT-34=s@example.org  [EM]", "BT-29=ordinary  [sepa]", "BT-29=plain", "BT-28=Handelsname",
                     "BT-35=Weg 1", "BT-162=Hof", "BT-37=Berlin", "BT-40=DE", "BT-31=DE1", "BT-32=201/113/40209",
                     "BT-30=HRB 1  [0088]", "BT-33=GmbH", "BT-41=Frau A", "BT-42=030 1",
                     // buyer: a later VAT scheme without identifier still decides
                     "BT-46=kept for the buyer  [SEPA]", "BT-48=DE2", "BT-44=Käufer AG",
                     // payee: SEPA identifiers are creditor identifiers, the later one wins
                     "BT-59=Zahlungsempfänger", "BT-90=DE11ZZZ1", "BT-60=P-7", "BT-90=DE22ZZZ2", "BT-61=HRB 9",
                     "BT-62=Vertreter", "BT-63=DE3", "BT-69=AT", "BT-72=2024-01-12", "BT-71=4000001000005  [0088]",
                     "BT-78=10115", "BT-70=Lager"}));
  const Party& s = inv.seller;
  // The fallback fills the model alone: the log has BT-28 for the trading name and no BT-27.
  EXPECT_EQ(s.name, "Handelsname") << "trading name stands in for the missing registration name";
  // Three identifiers are given; the one with scheme SEPA is a creditor identifier and is left out
  // here.
  ASSERT_EQ(s.ids.size(), 2u);
  EXPECT_EQ(s.ids[0].scheme, "sepa");
  // A scheme of blanks is treated as missing, so "plain" is also recorded without brackets.
  EXPECT_EQ(s.ids[1].scheme, std::nullopt);
  EXPECT_EQ(s.address.line3, "Hof");
  EXPECT_EQ(s.legalId->scheme, "0088");
  // DE2 was recorded as BT-48, but the third tax scheme is VAT again and has no CompanyID, so it
  // resets the value. The log shows what was read and the model shows the final state.
  EXPECT_EQ(inv.buyer.vatId, std::nullopt);
  EXPECT_EQ(inv.buyer.taxRegId, std::nullopt);
  ASSERT_TRUE(inv.payee.has_value());
  // P-7 remains; the two SEPA identifiers around it go to the payment data instead.
  EXPECT_EQ(inv.payee->ids.size(), 1u);
  // DE22ZZZ2 replaces DE11ZZZ1 because it comes later. A creditor identifier from the payee takes
  // precedence over the seller's DE98ZZZ09999999999.
  EXPECT_EQ(inv.payment.creditorId, "DE22ZZZ2") << "the seller's SEPA identifier is not looked at";
  EXPECT_EQ(inv.taxRepresentative->address.country, "AT");
  EXPECT_EQ(inv.delivery.locationId->value, "4000001000005");
  // The second Delivery, with its 1999 date, is ignored.
  EXPECT_EQ(inv.delivery.date, "2024-01-12");
}

// Three payment means cover a transfer, a direct debit and a card, and there is no payee, so the
// creditor identifier has to come from the seller.
TEST(UblPayment, MeansTermsAndCreditorFallback) {
  const Invoice inv = read(invoice(R"(
    <cac:AccountingSupplierParty><cac:Party>
      <cac:PartyIdentification><cbc:ID schemeID="SEPA">DE98ZZZ1</cbc:ID></cac:PartyIdentification>
      <cac:PartyIdentification><cbc:ID schemeID="SEPA">DE98ZZZ2</cbc:ID></cac:PartyIdentification>
    </cac:Party></cac:AccountingSupplierParty>
    <cac:PaymentMeans><cbc:PaymentMeansCode name="Überweisung"> </cbc:PaymentMeansCode>
      <cac:PayeeFinancialAccount/>
      <cac:PayeeFinancialAccount><cbc:Name>Konto</cbc:Name><cbc:ID>DE02120300000000202051</cbc:ID>
        <cac:FinancialInstitutionBranch><cbc:ID>BYLADEM1001</cbc:ID></cac:FinancialInstitutionBranch>
      </cac:PayeeFinancialAccount></cac:PaymentMeans>
    <cac:PaymentMeans><cbc:PaymentMeansCode>59</cbc:PaymentMeansCode><cbc:PaymentID>RE-1</cbc:PaymentID>
      <cac:PaymentMandate><cbc:ID>M-1</cbc:ID><cac:PayerFinancialAccount><cbc:ID>DE75512108001245126199</cbc:ID>
      </cac:PayerFinancialAccount></cac:PaymentMandate></cac:PaymentMeans>
    <cac:PaymentMeans><cbc:PaymentMeansCode>48</cbc:PaymentMeansCode><cbc:PaymentID>RE-2</cbc:PaymentID>
      <cac:CardAccount><cbc:HolderName>A B</cbc:HolderName><cbc:PrimaryAccountNumberID>1234</cbc:PrimaryAccountNumberID>
      </cac:CardAccount></cac:PaymentMeans>
    <cac:PaymentTerms><cbc:Note>30 Tage</cbc:Note></cac:PaymentTerms>
    <cac:PaymentTerms><cbc:Note/><cbc:Note>2 % Skonto</cbc:Note></cac:PaymentTerms>
  )"));
  // The first means has a blank code, so the list starts with its account and no BT-81. Within an
  // account the number comes before the name, whatever the document order. RE-2 is missing because
  // the first PaymentID found already set the remittance information. The empty payment note is
  // skipped and the note after it is still read, unlike a repeated header ID.
  EXPECT_EQ(recorded(inv), (Strings{"BT-84=DE02120300000000202051", "BT-85=Konto", "BT-86=BYLADEM1001", "BT-81=59",
                                    "BT-83=RE-1", "BT-89=M-1", "BT-91=DE75512108001245126199", "BT-81=48", "BT-87=1234",
                                    "BT-88=A B", "BT-20=30 Tage", "BT-20=2 % Skonto"}));
  const Payment& p = inv.payment;
  ASSERT_EQ(p.means.size(), 3u);
  // Code and text are independent: the blank element gives no code, yet its name attribute is
  // still kept as the text.
  EXPECT_EQ(p.means[0].code, std::nullopt);
  EXPECT_EQ(p.means[0].text, "Überweisung");
  // An empty account element still makes an entry, so the number of transfers matches the number
  // of account elements.
  ASSERT_EQ(p.means[0].transfers.size(), 2u);
  EXPECT_FALSE(p.means[0].transfers[0].iban || p.means[0].transfers[0].accountName || p.means[0].transfers[0].bic);
  EXPECT_EQ(p.remittanceInfo, "RE-1");
  EXPECT_EQ(p.terms, (Strings{"30 Tage", "2 % Skonto"}));
  // Two SEPA identifiers are given and the later one wins, as with a payee. No BT-90 appears in
  // the log for this fallback.
  EXPECT_EQ(p.creditorId, "DE98ZZZ2") << "seller fallback: the last SEPA identifier, not recorded";
  // SEPA identifiers are kept out of the seller's identifiers even when they are the only ones
  // present.
  EXPECT_TRUE(inv.seller.ids.empty());
}

// The indicator decides between two sets of field numbers, so each case checks the flag and the
// log together.
TEST(UblAllowanceCharge, ChargeIndicatorAsXsBoolean) {
  struct Case {
    const char* indicator;  // nullptr: no indicator element
    bool charge;
  };
  // Trimming and ignoring case make " True " and "TRUE" charges. Anything else that is not exactly
  // 1 or true, including "yes", "11", an empty element and a missing one, falls back to an
  // allowance.
  const Case cases[] = {{"true", true}, {"TRUE", true}, {" True ", true}, {"1", true}, {"false", false},
                        {"0", false},   {"yes", false}, {"11", false},    {"", false}, {nullptr, false}};
  for (const auto& c : cases) {
    // An empty string still writes an empty element, whereas nullptr leaves the element out.
    std::string ind = c.indicator ? std::string("<cbc:ChargeIndicator>") + c.indicator + "</cbc:ChargeIndicator>" : "";
    const Invoice inv = read(invoice("<cac:AllowanceCharge>" + ind + R"(
        <cbc:AllowanceChargeReasonCode>95</cbc:AllowanceChargeReasonCode><cbc:AllowanceChargeReason>R</cbc:AllowanceChargeReason>
        <cbc:MultiplierFactorNumeric>10</cbc:MultiplierFactorNumeric><cbc:Amount>5</cbc:Amount><cbc:BaseAmount>50</cbc:BaseAmount>
        <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent></cac:TaxCategory></cac:AllowanceCharge>)"));
    const char* label = c.indicator ? c.indicator : "(none)";
    ASSERT_EQ(inv.allowancesCharges.size(), 1u);
    EXPECT_EQ(inv.allowancesCharges[0].isCharge, c.charge) << label;
    // The charge numbers are the allowance numbers plus 7, in the same order: amount 92 and 99, up
    // to reason code 98 and 105. The code stands before the reason in the document but is recorded
    // after it.
    const Strings charge{"BT-99=5", "BT-100=50", "BT-101=10", "BT-102=S", "BT-103=19", "BT-104=R", "BT-105=95"};
    const Strings allowance{"BT-92=5", "BT-93=50", "BT-94=10", "BT-95=S", "BT-96=19", "BT-97=R", "BT-98=95"};
    EXPECT_EQ(recorded(inv), c.charge ? charge : allowance) << label;
  }
}

// A tax total goes to the tax currency field or the document currency field depending on its
// currencyID, not on its position.
TEST(UblTax, TaxTotalInDocumentAndTaxCurrency) {
  struct Case {
    const char* taxCurrency;  // nullptr: no TaxCurrencyCode
    const char* first;        // currencyID of the first and second tax total
    const char* second;
    Strings fields;
    Text taxTotal, taxTotalTaxCurrency;
  };
  // An amount goes to BT-111 when its currency equals the tax currency and that differs from the
  // document currency EUR; otherwise it goes to BT-110. With SEK, the order of the two totals
  // makes no difference. Without a tax currency, or with USD as the second currency, both amounts
  // are recorded as BT-110 and the later 212.50 stays in the model. In the EUR/EUR case the tax
  // currency total must remain unset.
  const Case cases[] = {
      {"SEK", "EUR", "SEK", {"BT-110=19.00", "BT-111=212.50"}, "19.00", "212.50"},
      {"SEK", "SEK", "EUR", {"BT-111=19.00", "BT-110=212.50"}, "212.50", "19.00"},
      {nullptr, "EUR", "SEK", {"BT-110=19.00", "BT-110=212.50"}, "212.50", std::nullopt},
      {"SEK", "EUR", "USD", {"BT-110=19.00", "BT-110=212.50"}, "212.50", std::nullopt},
      {"EUR", "EUR", "EUR", {"BT-110=19.00", "BT-110=212.50"}, "212.50", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string body = "<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>";
    if (c.taxCurrency) body += std::string("<cbc:TaxCurrencyCode>") + c.taxCurrency + "</cbc:TaxCurrencyCode>";
    // The third tax total has an empty amount, which must neither be recorded nor overwrite the
    // value set by the second.
    body += std::string("<cac:TaxTotal><cbc:TaxAmount currencyID=\"") + c.first + R"(">19.00</cbc:TaxAmount>
        <cac:TaxSubtotal><cbc:TaxableAmount>100</cbc:TaxableAmount><cbc:TaxAmount>19.00</cbc:TaxAmount>
          <cac:TaxCategory><cbc:TaxExemptionReason>Grund</cbc:TaxExemptionReason><cbc:TaxExemptionReasonCode>VATEX-EU-O</cbc:TaxExemptionReasonCode>
          <cbc:Percent>19</cbc:Percent><cbc:ID>S</cbc:ID></cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>
      <cac:TaxTotal><cbc:TaxAmount currencyID=")" +
            c.second + R"(">212.50</cbc:TaxAmount>
        <cac:TaxSubtotal/></cac:TaxTotal>
      <cac:TaxTotal><cbc:TaxAmount/></cac:TaxTotal>)";
    const Invoice inv = read(invoice(body));
    Strings fields;
    // The body also yields currency and subtotal fields; rfind with position 0 is a prefix test
    // that keeps the two total fields alone.
    for (const auto& f : recorded(inv))
      if (f.rfind("BT-110", 0) == 0 || f.rfind("BT-111", 0) == 0) fields.push_back(f);
    const std::string label = std::string(c.taxCurrency ? c.taxCurrency : "-") + " " + c.first + " " + c.second;
    EXPECT_EQ(fields, c.fields) << label;
    EXPECT_EQ(inv.totals.taxTotal, c.taxTotal) << label;
    EXPECT_EQ(inv.totals.taxTotalTaxCurrency, c.taxTotalTaxCurrency) << label;
    // Subtotals of every tax total count, also an empty one.
    ASSERT_EQ(inv.vat.size(), 2u) << label;
    // Entry 0 comes from the first total and entry 1 from the empty subtotal of the second. The
    // third total has no subtotal and adds nothing.
    EXPECT_EQ(inv.vat[0].exemptionCode, "VATEX-EU-O");
    EXPECT_FALSE(inv.vat[1].taxable || inv.vat[1].category);
  }
  // This document lists the monetary totals backwards, from 9 down to 2, and its tax total has
  // subtotals but no amount of its own.
  const Invoice inv = read(invoice(R"(<cac:TaxTotal><cac:TaxSubtotal><cbc:TaxableAmount>1</cbc:TaxableAmount>
    <cbc:TaxAmount>2</cbc:TaxAmount><cac:TaxCategory><cbc:TaxExemptionReason>Grund</cbc:TaxExemptionReason>
    <cbc:TaxExemptionReasonCode>C</cbc:TaxExemptionReasonCode><cbc:Percent>0</cbc:Percent><cbc:ID>E</cbc:ID>
    </cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal>
    <cac:LegalMonetaryTotal><cbc:PayableAmount>9</cbc:PayableAmount><cbc:PayableRoundingAmount>8</cbc:PayableRoundingAmount>
      <cbc:PrepaidAmount>7</cbc:PrepaidAmount><cbc:ChargeTotalAmount>6</cbc:ChargeTotalAmount>
      <cbc:AllowanceTotalAmount>5</cbc:AllowanceTotalAmount><cbc:TaxInclusiveAmount>4</cbc:TaxInclusiveAmount>
      <cbc:TaxExclusiveAmount>3</cbc:TaxExclusiveAmount><cbc:LineExtensionAmount>2</cbc:LineExtensionAmount>
    </cac:LegalMonetaryTotal>)"));
  // The subtotal is read although its total has no TaxAmount. The exemption code BT-121 precedes
  // its reason BT-120, and the allowance and charge sums, 5 and 6, follow the inclusive amount 4,
  // so the order is not by field number.
  EXPECT_EQ(recorded(inv),
            (Strings{"BT-116=1", "BT-117=2", "BT-118=E", "BT-119=0", "BT-121=C", "BT-120=Grund", "BT-106=2", "BT-109=3",
                     "BT-112=4", "BT-107=5", "BT-108=6", "BT-113=7", "BT-114=8", "BT-115=9"}));
}

// Lines 1, 2 (with 2.1 holding 2.1.1, and 2.2) and 3, identifiers unrelated to positions.
const char* kNestedLines = R"(
  <cac:InvoiceLine><cbc:ID>10</cbc:ID><cbc:InvoicedQuantity unitCode="H87">1</cbc:InvoicedQuantity></cac:InvoiceLine>
  <cac:InvoiceLine><cbc:ID>20</cbc:ID>
    <cac:SubInvoiceLine><cbc:ID>21</cbc:ID>
      <cac:SubInvoiceLine><cbc:ID>211</cbc:ID></cac:SubInvoiceLine>
      <cbc:Note>after the nested sub-line in the document, read before it</cbc:Note>
    </cac:SubInvoiceLine>
    <cac:Item><cbc:Name>Gruppe</cbc:Name></cac:Item>
    <cac:SubInvoiceLine><cbc:ID>22</cbc:ID></cac:SubInvoiceLine>
  </cac:InvoiceLine>
  <cac:InvoiceLine><cbc:ID>30</cbc:ID></cac:InvoiceLine>
  <cbc:Note>header note after the lines</cbc:Note>)";

TEST(UblLines, PositionContextsAndNesting) {
  const Invoice inv = read(invoice(kNestedLines));
  EXPECT_EQ(recorded(inv), (Strings{"BT-22=header note after the lines", "BT-126=10@Position 1", "BT-129=1@Position 1",
                                    "BT-126=20@Position 2", "BT-153=Gruppe@Position 2", "BT-126=21@Position 2.1",
                                    "BT-127=after the nested sub-line in the document, read before it@Position 2.1",
                                    "BT-126=211@Position 2.1.1", "BT-126=22@Position 2.2", "BT-126=30@Position 3"}));
  ASSERT_EQ(inv.lines.size(), 3u);
  EXPECT_EQ(inv.lines[0].unit, "H87");
  const InvoiceLine& l2 = inv.lines[1];
  ASSERT_EQ(l2.subLines.size(), 2u);
  EXPECT_EQ(l2.subLines[0].id, "21");
  ASSERT_EQ(l2.subLines[0].subLines.size(), 1u);
  EXPECT_EQ(l2.subLines[0].subLines[0].id, "211");
  EXPECT_EQ(l2.subLines[1].id, "22");
  EXPECT_TRUE(inv.lines[2].subLines.empty());
  // Indexes start at 1 and appear when several siblings share a name.
  EXPECT_EQ(inv.fields[1].path, "/Invoice/cac:InvoiceLine[1]/cbc:ID");
  // The inner SubInvoiceLine has no index because it is the only one in its parent, while the
  // outer one has a sibling with ID 22.
  EXPECT_EQ(inv.fields[7].path, "/Invoice/cac:InvoiceLine[2]/cac:SubInvoiceLine[1]/cac:SubInvoiceLine/cbc:ID");
}

// One line filled with nearly every member the reader knows, plus blank, repeated and foreign
// elements that must be left out.
TEST(UblLines, LineMembers) {
  const Invoice inv = read(invoice(R"(<cac:InvoiceLine>
    <cbc:ID>1</cbc:ID><cbc:Note>N1</cbc:Note><cbc:Note>N2</cbc:Note>
    <cbc:InvoicedQuantity unitCode="XPP"> </cbc:InvoicedQuantity><cbc:CreditedQuantity>9</cbc:CreditedQuantity>
    <cbc:LineExtensionAmount>90</cbc:LineExtensionAmount><cbc:AccountingCost>K</cbc:AccountingCost>
    <cac:InvoicePeriod><cbc:EndDate>2024-01-31</cbc:EndDate><cbc:StartDate>2024-01-01</cbc:StartDate></cac:InvoicePeriod>
    <cac:DocumentReference><cbc:ID schemeID="ABZ">OBJ</cbc:ID><cbc:DocumentTypeCode>130</cbc:DocumentTypeCode></cac:DocumentReference>
    <cac:OrderLineReference><cbc:LineID>5</cbc:LineID></cac:OrderLineReference>
    <cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator><cbc:Amount>1</cbc:Amount>
      <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent></cac:TaxCategory></cac:AllowanceCharge>
    <cac:AllowanceCharge><cbc:ChargeIndicator>1</cbc:ChargeIndicator><cbc:Amount>2</cbc:Amount>
      <cbc:AllowanceChargeReason>Fracht</cbc:AllowanceChargeReason></cac:AllowanceCharge>
    <cac:Item>
      <cbc:Name>Ware</cbc:Name><cbc:Description>Beschreibung</cbc:Description>
      <cac:SellersItemIdentification><cbc:ID>S-1</cbc:ID></cac:SellersItemIdentification>
      <cac:BuyersItemIdentification><cbc:ID>B-1</cbc:ID></cac:BuyersItemIdentification>
      <cac:StandardItemIdentification><cbc:ID schemeID="0160">4012345678901</cbc:ID></cac:StandardItemIdentification>
      <cac:OriginCountry><cbc:IdentificationCode>CN</cbc:IdentificationCode></cac:OriginCountry>
      <cac:CommodityClassification><cbc:ItemClassificationCode listID="STI">65</cbc:ItemClassificationCode></cac:CommodityClassification>
      <cac:CommodityClassification><cbc:ItemClassificationCode listID="IB"> </cbc:ItemClassificationCode></cac:CommodityClassification>
      <cac:CommodityClassification><cbc:ItemClassificationCode>66</cbc:ItemClassificationCode></cac:CommodityClassification>
      <cac:ClassifiedTaxCategory><cbc:Percent>19</cbc:Percent><cbc:ID>S</cbc:ID></cac:ClassifiedTaxCategory>
      <cac:AdditionalItemProperty><cbc:Name>Farbe</cbc:Name></cac:AdditionalItemProperty>
      <cac:AdditionalItemProperty><cbc:Value>rot</cbc:Value></cac:AdditionalItemProperty>
      <cac:AdditionalItemProperty/>
    </cac:Item>
    <cac:Price><cbc:PriceAmount>10</cbc:PriceAmount><cbc:BaseQuantity unitCode="H87">1</cbc:BaseQuantity>
      <cac:AllowanceCharge><cbc:ChargeIndicator>true</cbc:ChargeIndicator><cbc:Amount>2</cbc:Amount>
        <cbc:BaseAmount>12</cbc:BaseAmount></cac:AllowanceCharge></cac:Price>
  </cac:InvoiceLine>)"));
  // The context is left out of these strings, since a single line gives the same position
  // throughout.
  Strings fields;
  for (const auto& f : inv.fields) fields.push_back(f.bt + "=" + f.value);
  // The second note N2 and the blank classification code are not recorded. BT-136 is the allowance
  // amount 1 and BT-141 the charge amount 2. The allowance inside Price is read as BT-147 and
  // BT-148 even though its indicator says true.
  EXPECT_EQ(fields, (Strings{"BT-126=1",          "BT-127=N1",         "BT-131=90",     "BT-133=K",
                             "BT-134=2024-01-01", "BT-135=2024-01-31", "BT-132=5",      "BT-128=OBJ",
                             "BT-136=1",          "BT-141=2",          "BT-144=Fracht", "BT-154=Beschreibung",
                             "BT-153=Ware",       "BT-156=B-1",        "BT-155=S-1",    "BT-157=4012345678901  [0160]",
                             "BT-159=CN",         "BT-158=65",         "BT-158=66",     "BT-151=S",
                             "BT-152=19",         "BT-160=Farbe",      "BT-161=rot",    "BT-146=10",
                             "BT-149=1",          "BT-147=2",          "BT-148=12"}));
  // at(0) throws if no line was read, so the test fails there and does not access an empty vector.
  const InvoiceLine& l = inv.lines.at(0);
  // The blank InvoicedQuantity does not make the reader fall back to the CreditedQuantity of 9.
  EXPECT_EQ(l.quantity, std::nullopt) << "only the invoiced quantity counts in an invoice";
  // The unit is taken from the attribute of the same element and survives although the quantity
  // itself is blank.
  EXPECT_EQ(l.unit, "XPP");
  // Two, not three: the AllowanceCharge nested in Price belongs to the price.
  ASSERT_EQ(l.allowancesCharges.size(), 2u);
  // The first allowance carries a TaxCategory, but on a line it is not taken over into the
  // allowance.
  EXPECT_FALSE(l.allowancesCharges[0].vatCategory || l.allowancesCharges[0].vatRate);
  EXPECT_TRUE(l.allowancesCharges[1].isCharge);
  EXPECT_EQ(l.standardId->scheme, "0160");
  // The classification with the blank code is dropped as a whole, so its list IB must not slip to
  // the entry after it.
  ASSERT_EQ(l.classifications.size(), 2u);
  EXPECT_EQ(l.classifications[0].scheme, "STI");
  EXPECT_EQ(l.classifications[1].scheme, std::nullopt);
  // The empty property counts as well. A missing name or value is an empty string here, not an
  // unset value, and is not recorded.
  ASSERT_EQ(l.attributes.size(), 3u);
  EXPECT_EQ(l.attributes[0].value, "");
  EXPECT_EQ(l.attributes[1].name, "");
  EXPECT_EQ(l.baseUnit, "H87");
  // The gross price is the BaseAmount of the allowance inside Price, 12, next to a net price of 10
  // and a discount of 2.
  EXPECT_EQ(l.grossPrice, "12");
  EXPECT_EQ(l.statusReason, std::nullopt);

  // An empty line element still makes a line, so positions stay right, but nothing is recorded for
  // it.
  const Invoice bare = read(invoice("<cac:InvoiceLine/>"));
  ASSERT_EQ(bare.lines.size(), 1u);
  EXPECT_TRUE(bare.fields.empty());
  EXPECT_FALSE(bare.lines[0].name || bare.lines[0].netPrice || bare.lines[0].unit);
}

// Both the credit note names and their invoice counterparts are present, and the root element
// decides which set is read.
TEST(UblCreditNote, UsesCreditNoteElementNames) {
  const Invoice inv = read(credit_note(R"(
    <cbc:ID>GS-1</cbc:ID><cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode><cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>
    <cbc:DueDate>2024-03-01</cbc:DueDate>
    <cac:InvoiceLine><cbc:ID>not a credit note line</cbc:ID></cac:InvoiceLine>
    <cac:CreditNoteLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity>5</cbc:InvoicedQuantity>
      <cbc:CreditedQuantity unitCode="C62">2</cbc:CreditedQuantity>
      <cac:SubInvoiceLine><cbc:ID>x</cbc:ID></cac:SubInvoiceLine>
      <cac:SubCreditNoteLine><cbc:ID>1.1</cbc:ID></cac:SubCreditNoteLine></cac:CreditNoteLine>)"));
  // The type code is 381 and not 380, the quantity 2 and not 5. The stray InvoiceLine is not
  // counted, so the credit note line is position 1, and its SubInvoiceLine is passed over in
  // favour of SubCreditNoteLine.
  EXPECT_EQ(recorded(inv), (Strings{"BT-1=GS-1", "BT-3=381", "BT-9=2024-03-01", "BT-126=1@Position 1",
                                    "BT-129=2@Position 1", "BT-126=1.1@Position 1.1"}));
  ASSERT_EQ(inv.lines.size(), 1u);
  EXPECT_EQ(inv.lines[0].unit, "C62");
  ASSERT_EQ(inv.lines[0].subLines.size(), 1u);
  EXPECT_EQ(inv.fields[3].path, "/CreditNote/cac:CreditNoteLine/cbc:ID");
}

// Attachment entries and decoded contents are two lists of different length, so one undecodable
// file must not shift the ones behind it.
TEST(UblAttachments, ListsStayInStepWithABadAttachment) {
  const Invoice inv = read(invoice(R"(
    <cac:AdditionalDocumentReference><cbc:ID>A1</cbc:ID><cbc:DocumentDescription>Lieferschein</cbc:DocumentDescription>
      <cac:Attachment><cbc:EmbeddedDocumentBinaryObject mimeCode="text/plain" filename="a.txt">
        SGVs
        bG8=
      </cbc:EmbeddedDocumentBinaryObject></cac:Attachment></cac:AdditionalDocumentReference>
    <cac:AdditionalDocumentReference><cbc:ID>OBJ</cbc:ID><cbc:DocumentTypeCode>130</cbc:DocumentTypeCode>
      <cac:Attachment><cbc:EmbeddedDocumentBinaryObject>SGVsbG8=</cbc:EmbeddedDocumentBinaryObject></cac:Attachment>
    </cac:AdditionalDocumentReference>
    <cac:AdditionalDocumentReference><cbc:ID>A2</cbc:ID>
      <cac:Attachment><cbc:EmbeddedDocumentBinaryObject mimeCode="application/pdf" filename="rechnung.pdf">SGVsbG8
      </cbc:EmbeddedDocumentBinaryObject></cac:Attachment></cac:AdditionalDocumentReference>
    <cac:AdditionalDocumentReference><cbc:ID>A3</cbc:ID>
      <cac:Attachment><cac:ExternalReference><cbc:URI>https://example.org/z</cbc:URI></cac:ExternalReference></cac:Attachment>
    </cac:AdditionalDocumentReference>
    <cac:AdditionalDocumentReference><cbc:ID>A4</cbc:ID>
      <cac:Attachment><cbc:EmbeddedDocumentBinaryObject>V2VsdA==</cbc:EmbeddedDocumentBinaryObject></cac:Attachment>
    </cac:AdditionalDocumentReference>
    <cac:AdditionalDocumentReference/>)"));
  // BT-125 shows the file name and the MIME type in brackets, with "eingebettete Datei" standing
  // in for a missing name and empty brackets for a missing type. The reference with type code 130
  // gives BT-18 alone; its embedded file is not listed. The broken attachment is recorded like the
  // others.
  EXPECT_EQ(recorded(inv), (Strings{"BT-122=A1", "BT-123=Lieferschein", "BT-125=a.txt (text/plain)", "BT-18=OBJ",
                                    "BT-122=A2", "BT-125=rechnung.pdf (application/pdf)", "BT-122=A3",
                                    "BT-124=https://example.org/z", "BT-122=A4", "BT-125=eingebettete Datei ()"}));
  // A1 to A4 and the empty reference at the end make five; OBJ is not an attachment.
  ASSERT_EQ(inv.attachments.size(), 5u);
  EXPECT_EQ(inv.invoicedObject, "OBJ");
  // Bad Base64 costs a warning and the content of that file, while the rest of the invoice is read
  // on. A2 fails because its text lacks the closing = padding that A1 has.
  EXPECT_EQ(inv.parseWarnings,
            (Strings{"Anlage rechnung.pdf (application/pdf): Base64-Inhalt ist nicht dekodierbar."}));
  // False stands for the undecodable A2, the external link of A3 and the empty reference.
  const bool has[] = {true, false, false, true, false};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(inv.attachments[i].hasContent, has[i]) << i;
  EXPECT_EQ(inv.attachments[1].filename, "rechnung.pdf");
  EXPECT_EQ(inv.attachments[1].id, "A2");
  EXPECT_EQ(inv.attachments[2].uri, "https://example.org/z");
  // Contents are stored just for entries with hasContent, in the same order. To find the content
  // of entry 3, count the true flags before it: one, so it is at index 1. The line break and
  // blanks inside the first Base64 text are ignored.
  EXPECT_EQ(inv.attachmentContents, (Strings{"Hello", "Welt"}));
}

// Builds a single chain of nested lines. The depth includes the outer InvoiceLine, so 33 means one
// line with 32 levels of sub-lines below it.
std::string deep_sub_lines(int depth) {
  std::string xml;
  for (int i = 0; i < depth; ++i)
    xml += i == 0 ? "<cac:InvoiceLine><cbc:ID>1</cbc:ID>" : "<cac:SubInvoiceLine><cbc:ID>x</cbc:ID>";
  // End tags are written from the innermost level outwards, so the InvoiceLine tag has to come
  // last, at i == 0.
  for (int i = depth - 1; i >= 0; --i) xml += i == 0 ? "</cac:InvoiceLine>" : "</cac:SubInvoiceLine>";
  return invoice(xml);
}

// Counts levels below the given line, 0 if it has no sub-lines. It follows the first sub-line
// alone, which is enough for the chains built above but would miss a deeper second branch.
int nesting_depth(const InvoiceLine& line) {
  int depth = 0;
  for (const InvoiceLine* l = &line; !l->subLines.empty(); l = &l->subLines.front()) ++depth;
  return depth;
}

TEST(UblLines, DeepSubLinesAreCutWithAWarning) {
  // 32 levels of sub-lines are read whole; one more is cut.
  Invoice inv = read(deep_sub_lines(33));
  EXPECT_EQ(nesting_depth(inv.lines.at(0)), 32);
  EXPECT_TRUE(inv.parseWarnings.empty());

  inv = read(deep_sub_lines(34));
  // The 33rd level is missing from the model, and the 32 above it are kept.
  EXPECT_EQ(nesting_depth(inv.lines.at(0)), 32);
  ASSERT_EQ(inv.parseWarnings.size(), 1u);
  std::string deepest = "Position 1";
  // The context of the deepest line read has one ".1" for each of its 32 levels, because each
  // sub-line is the first in its parent.
  for (int i = 0; i < 32; ++i) deepest += ".1";
  EXPECT_EQ(inv.parseWarnings[0], deepest + ": Unterpositionen tiefer als 32 Ebenen wurden nicht gelesen.");
  // The last recorded field belongs to that same line, so nothing from the cut level reached the
  // log either.
  EXPECT_EQ(inv.fields.back().context, deepest);
}

// Checks that input depth does not drive the depth of the reader's work.
TEST(UblLines, TenThousandNestedSubLinesNeitherCrashNorRecurseDeeply) {
  auto doc = xml::parse_xml_no_dtd(deep_sub_lines(10000));
  // Calls the parser directly and not through read(), which would count a refusal as a failure;
  // here the test is just skipped.
  if (!doc) GTEST_SKIP() << "the parser refuses this depth: " << doc.error();
  Invoice inv;
  FieldRecorder rec;
  read_ubl(*doc, doc->document_element(), inv, rec);
  EXPECT_EQ(nesting_depth(inv.lines.at(0)), 32);
  // 9999 levels of sub-lines go in and 9967 are cut, with one warning for the whole cut and not
  // one per level.
  EXPECT_EQ(inv.parseWarnings.size(), 1u);
}

}  // namespace
}  // namespace lr
