#pragma once
// The one in-memory form of an electronic invoice, whatever its syntax. Every
// leaf is the trimmed text the document holds; absent or blank is nullopt.
// Members carry the EN 16931 business terms named beside them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lr {

using Text = std::optional<std::string>;

// The root the document was read from.
enum class InvoiceSyntax { Ubl, Cii, Zugferd1, Count_ };
std::string_view to_text(InvoiceSyntax s);  // "UBL", "CII", "ZUGFeRD 1.0 (CII-Vorgänger)"
std::optional<InvoiceSyntax> invoice_syntax_from_text(std::string_view text);

// The standard that BT-24 names, as recognize_format tells it.
enum class InvoiceStandard {
  XRechnung,
  ZugferdFacturX,
  Zugferd1,  // with version "1.0"
  PeppolBis,
  En16931,
  En16931UnknownId,  // a BT-24 this program does not know
  Unknown,           // no BT-24 at all
  Count_
};
std::string_view to_text(InvoiceStandard s);  // "XRechnung", "ZUGFeRD / Factur-X", ...
std::optional<InvoiceStandard> invoice_standard_from_text(std::string_view text);

struct InvoiceFormat {
  InvoiceSyntax syntax = InvoiceSyntax::Ubl;
  std::string document;  // "Invoice" or "CreditNote"
  InvoiceStandard standard = InvoiceStandard::Unknown;
  Text version;
  Text profile;
  Text customizationId;  // BT-24, trimmed
  Text businessProcess;  // BT-23, trimmed
  std::string rootNamespace;
  std::string label;
  bool einvoiceCapable = true;
  bool extension = false;
  Text customizationIdRaw;  // BT-24 as written; never in JSON
};

struct InvoiceNote {
  Text subject;      // BT-21
  std::string text;  // BT-22
};

struct PrecedingInvoice {
  std::string id;  // BT-25
  Text date;       // BT-26
};

struct Identifier {
  std::string value;
  Text scheme;
};

struct Address {
  Text line1, line2, line3, city, postcode, subdivision, country;
};

struct Contact {
  Text name, phone, email;
};

struct Party {
  Text name;
  Text tradingName;
  std::vector<Identifier> ids;
  std::optional<Identifier> legalId;
  Text vatId;
  Text taxRegId;
  Text legalInfo;
  std::optional<Identifier> endpoint;
  Address address;
  Contact contact;
};

struct Period {
  Text start, end;
};

struct Delivery {
  Text name;                             // BT-70
  std::optional<Identifier> locationId;  // BT-71
  Text date;                             // BT-72
  Address address;                       // BG-15
};

struct CreditTransfer {
  Text iban;  // BT-84 (any account identifier)
  Text accountName;
  Text bic;
};

struct PaymentMeans {
  Text code;  // BT-81
  Text text;  // BT-82
  std::vector<CreditTransfer> transfers;
  Text cardNumber;
  Text cardHolder;
  Text mandateId;
  Text debitedAccount;
};

struct Payment {
  std::vector<PaymentMeans> means;
  Text remittanceInfo;             // BT-83
  Text creditorId;                 // BT-90
  std::vector<std::string> terms;  // BT-20
  Text dueDate;                    // BT-9
};

struct AllowanceCharge {
  bool isCharge = false;
  Text amount, baseAmount, percent, vatCategory, vatRate, reason, reasonCode;
};

struct Totals {
  Text lineTotal, allowanceTotal, chargeTotal, taxExclusive, taxTotal, taxTotalTaxCurrency, taxInclusive, prepaid,
      rounding, payable;
};

struct VatBreakdown {
  Text taxable, tax, category, rate, exemptionReason, exemptionCode;
};

struct InvoiceAttachment {
  Text id, description, uri, filename, mime;
  std::optional<std::uint64_t> size;
  Text sha256;
  bool hasContent = false;
};

struct ItemAttribute {
  std::string name;
  std::string value;
};

struct InvoiceLine {
  Text id, note, objectId, quantity, unit, netAmount, orderLineRef, accountingRef;
  Period period;
  std::vector<AllowanceCharge> allowancesCharges;
  Text netPrice, priceDiscount, grossPrice, baseQuantity, baseUnit, vatCategory, vatRate;
  Text name, description, sellerItemId, buyerItemId;
  std::optional<Identifier> standardId;
  std::vector<Identifier> classifications;
  Text originCountry;
  std::vector<ItemAttribute> attributes;
  std::vector<InvoiceLine> subLines;
  Text statusReason;
  Text parentLineId;  // CII nesting only; never in JSON
};

struct BtField {
  std::string bt;
  std::string label;
  std::string value;
  std::string path;
  Text context;
};

struct Invoice {
  InvoiceFormat format;
  Text number, issueDate, typeCode, currency, taxCurrency, taxPointDate, taxPointCode;
  Text buyerReference, projectRef, contractRef, orderRef, salesOrderRef, receivingAdviceRef, despatchAdviceRef,
      tenderRef, invoicedObject, buyerAccountingRef;
  std::vector<InvoiceNote> notes;
  std::vector<PrecedingInvoice> preceding;
  Party seller;
  Party buyer;
  std::optional<Party> payee;
  std::optional<Party> taxRepresentative;
  Delivery delivery;
  Period invoicingPeriod;
  Payment payment;
  std::vector<AllowanceCharge> allowancesCharges;
  Totals totals;
  std::vector<VatBreakdown> vat;
  std::vector<InvoiceAttachment> attachments;
  std::vector<InvoiceLine> lines;
  std::vector<BtField> fields;
  std::vector<std::string> parseWarnings;
  // Decoded content of each attachment with hasContent, in attachment order; never in JSON.
  std::vector<std::string> attachmentContents;
};

}  // namespace lr
