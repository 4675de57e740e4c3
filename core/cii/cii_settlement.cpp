/*
 * Copies the settlement part of a CII invoice tree into Invoice, while FieldRecorder collects the
 * fields under their BT numbers. One entry point walks the settlement node and hands repeated
 * blocks to helpers, which append to the lists in Invoice or fill its single values. The order of
 * the walk matters. Both currency codes must be set before the totals are sorted by currency, and
 * the payment means must be in place before payment terms attach a mandate to one of them.
 */
#include <optional>
#include <string>

#include "core/cii/cii_blocks.h"

namespace lr {
namespace {

// Turns one payment means block into one PaymentMeans with a transfer for each creditor account.
// Card, debited account and BIC are read once per block, and the entry is appended even when
// nothing was found, so its position follows document order.
void read_payment_means(const Document& doc, NodeId el, FieldRecorder& rec, Invoice& inv) {
  PaymentMeans pm;
  pm.code = read_bt_field(rec, doc, el, "ram:TypeCode", "BT-81");
  pm.text = read_bt_field(rec, doc, el, "ram:Information", "BT-82");
  if (auto card = find_first(doc, el, "ram:ApplicableTradeSettlementFinancialCard")) {
    pm.cardNumber = read_bt_field(rec, doc, *card, "ram:ID", "BT-87");
    pm.cardHolder = read_bt_field(rec, doc, *card, "ram:CardholderName", "BT-88");
  }
  pm.debitedAccount = read_bt_field(rec, doc, el, "ram:PayerPartyDebtorFinancialAccount/ram:IBANID", "BT-91");
  Text bic = read_bt_field(rec, doc, el, "ram:PayeeSpecifiedCreditorFinancialInstitution/ram:BICID", "BT-86");
  for (NodeId account : find_all(doc, el, "ram:PayeePartyCreditorFinancialAccount")) {
    CreditTransfer ct;
    auto iban = find_first(doc, account, "ram:IBANID");
    // iban names whichever node supplied the text. If IBANID is absent or yields no text, both
    // variables are reassigned from ProprietaryID, so a value present in text guarantees that
    // *iban can be dereferenced below.
    Text text = iban ? node_text(doc, *iban) : std::nullopt;
    if (!text) {
      iban = find_first(doc, account, "ram:ProprietaryID");
      text = iban ? node_text(doc, *iban) : std::nullopt;
    }
    // Must run before text is moved into ct.iban on the next line.
    if (text) push_field(rec, "BT-84", *text, doc, *iban);
    ct.iban = std::move(text);
    ct.accountName = read_bt_field(rec, doc, account, "ram:AccountName", "BT-85");
    // The one institution belongs to the first account only.
    if (pm.transfers.empty()) ct.bic = bic;
    // An account without any identifier still becomes a transfer, and as the first one it also
    // takes the BIC.
    pm.transfers.push_back(std::move(ct));
  }
  // A BIC without any account is kept in a transfer of its own, with neither account identifier
  // nor name.
  if (pm.transfers.empty() && bic) pm.transfers.push_back(CreditTransfer{std::nullopt, std::nullopt, bic});
  inv.payment.means.push_back(std::move(pm));
}

// Adds one VAT breakdown per tax block. The tax point date and its code belong to the whole
// invoice: each block is asked for them only while they are still unset, so the first usable value
// wins.
void read_tax(const Document& doc, NodeId el, FieldRecorder& rec, Invoice& inv) {
  if (!inv.taxPointDate) {
    // Always a plain date string; a format attribute here is not consulted.
    Text date = read_bt_field(rec, doc, el, "ram:TaxPointDate/udt:DateString", "BT-7");
    if (date) inv.taxPointDate = normalize_cii_date(*date, std::string("102"));
  }
  if (!inv.taxPointCode) inv.taxPointCode = read_bt_field(rec, doc, el, "ram:DueDateTypeCode", "BT-8");
  VatBreakdown v;
  v.tax = read_bt_field(rec, doc, el, "ram:CalculatedAmount", "BT-117");
  v.exemptionReason = read_bt_field(rec, doc, el, "ram:ExemptionReason", "BT-120");
  v.taxable = read_bt_field(rec, doc, el, "ram:BasisAmount", "BT-116");
  v.category = read_bt_field(rec, doc, el, "ram:CategoryCode", "BT-118");
  v.exemptionCode = read_bt_field(rec, doc, el, "ram:ExemptionReasonCode", "BT-121");
  v.rate = read_bt_field(rec, doc, el, "ram:RateApplicablePercent|ram:ApplicablePercent", "BT-119");
  inv.vat.push_back(std::move(v));
}

// Stores a logistics charge among the ordinary document charges. The source block is read for
// amount, reason and VAT only, so the other members keep their defaults.
void read_logistics_charge(const Document& doc, NodeId el, FieldRecorder& rec, Invoice& inv) {
  AllowanceCharge ac;
  ac.isCharge = true;
  ac.amount = read_bt_field(rec, doc, el, "ram:AppliedAmount", "BT-99");
  ac.reason = read_bt_field(rec, doc, el, "ram:Description", "BT-104");
  ac.vatCategory = read_bt_field(rec, doc, el, "ram:AppliedTradeTax/ram:CategoryCode", "BT-102");
  ac.vatRate =
      read_bt_field(rec, doc, el, "ram:AppliedTradeTax/ram:RateApplicablePercent|ram:ApplicablePercent", "BT-103");
  inv.allowancesCharges.push_back(std::move(ac));
}

// Lives across all payment terms of one invoice, so that every mandate goes to the same means
// entry.
struct MandateTarget {
  std::optional<std::size_t> index;  // means entry that takes a mandate, found once
};

void read_payment_terms(const Document& doc, NodeId el, FieldRecorder& rec, Invoice& inv, MandateTarget& target) {
  Payment& pay = inv.payment;
  // Descriptions accumulate, one per terms block, whereas the due date below is taken from the
  // first block that gives one.
  if (Text terms = read_bt_field(rec, doc, el, "ram:Description", "BT-20")) pay.terms.push_back(std::move(*terms));
  if (!pay.dueDate) pay.dueDate = read_cii_date(rec, doc, el, "ram:DueDateDateTime/udt:DateTimeString", "BT-9");
  Text mandate = read_bt_field(rec, doc, el, "ram:DirectDebitMandateID", "BT-89");
  if (!mandate) return;
  if (!target.index) {
    // A mandate may come without any payment means; an empty entry is then created to hold it.
    if (pay.means.empty()) pay.means.emplace_back();
    std::size_t i = 0;
    while (i < pay.means.size() && pay.means[i].code != "59") ++i;
    // With codes 58 and 59 the index is 1. With 30 and 58 the search runs to the end, i equals the
    // size 2, and entry 0 is used.
    target.index = i < pay.means.size() ? i : 0;
  }
  // A later mandate replaces an earlier one, because the index stays fixed.
  pay.means[*target.index].mandateId = std::move(mandate);
}

// Relies on inv.currency and inv.taxCurrency having been read already, since they decide where
// each tax total goes.
void read_totals(const Document& doc, NodeId el, FieldRecorder& rec, Invoice& inv) {
  Totals& t = inv.totals;
  t.lineTotal = read_bt_field(rec, doc, el, "ram:LineTotalAmount", "BT-106");
  t.chargeTotal = read_bt_field(rec, doc, el, "ram:ChargeTotalAmount", "BT-108");
  t.allowanceTotal = read_bt_field(rec, doc, el, "ram:AllowanceTotalAmount", "BT-107");
  t.taxExclusive = read_bt_field(rec, doc, el, "ram:TaxBasisTotalAmount", "BT-109");
  for (NodeId amount : find_all(doc, el, "ram:TaxTotalAmount")) {
    Text text = node_text(doc, amount);
    if (!text) continue;
    Text currency = attribute_value(doc, amount, "currencyID");
    // With invoice currency EUR and tax currency USD, an amount in USD is BT-111 and one in EUR is
    // BT-110. If both codes are EUR, this test fails and the amount goes to BT-110. For BT-110 the
    // first amount is kept; for BT-111 the last.
    if (inv.taxCurrency && currency == inv.taxCurrency && currency != inv.currency) {
      push_field(rec, "BT-111", *text, doc, amount);
      t.taxTotalTaxCurrency = std::move(text);
    } else if (!t.taxTotal) {
      push_field(rec, "BT-110", *text, doc, amount);
      t.taxTotal = std::move(text);
    }
  }
  t.rounding = read_bt_field(rec, doc, el, "ram:RoundingAmount", "BT-114");
  t.taxInclusive = read_bt_field(rec, doc, el, "ram:GrandTotalAmount", "BT-112");
  t.prepaid = read_bt_field(rec, doc, el, "ram:TotalPrepaidAmount", "BT-113");
  t.payable = read_bt_field(rec, doc, el, "ram:DuePayableAmount", "BT-115");
}

}  // namespace

void read_cii_settlement(const Document& doc, NodeId st, FieldRecorder& rec, Invoice& inv) {
  inv.payment.creditorId = read_bt_field(rec, doc, st, "ram:CreditorReferenceID", "BT-90");
  inv.payment.remittanceInfo = read_bt_field(rec, doc, st, "ram:PaymentReference", "BT-83");
  inv.taxCurrency = read_bt_field(rec, doc, st, "ram:TaxCurrencyCode", "BT-6");
  inv.currency = read_bt_field(rec, doc, st, "ram:InvoiceCurrencyCode", "BT-5");
  if (auto payee = find_first(doc, st, "ram:PayeeTradeParty"))
    inv.payee = read_cii_party(doc, *payee, rec, CiiPartyRole::Payee);
  for (NodeId pm : find_all(doc, st, "ram:SpecifiedTradeSettlementPaymentMeans")) read_payment_means(doc, pm, rec, inv);
  for (NodeId tax : find_all(doc, st, "ram:ApplicableTradeTax")) read_tax(doc, tax, rec, inv);
  if (auto period = find_first(doc, st, "ram:BillingSpecifiedPeriod")) {
    inv.invoicingPeriod.start = read_cii_date(rec, doc, *period, "ram:StartDateTime/udt:DateTimeString", "BT-73");
    inv.invoicingPeriod.end = read_cii_date(rec, doc, *period, "ram:EndDateTime/udt:DateTimeString", "BT-74");
  }
  for (NodeId ac : find_all(doc, st, "ram:SpecifiedTradeAllowanceCharge"))
    inv.allowancesCharges.push_back(read_cii_allowance_charge(doc, ac, rec, CiiLevel::Document));
  for (NodeId lc : find_all(doc, st, "ram:SpecifiedLogisticsServiceCharge")) read_logistics_charge(doc, lc, rec, inv);
  // Declared outside the loop so the chosen index survives from one terms block to the next.
  MandateTarget target;
  for (NodeId terms : find_all(doc, st, "ram:SpecifiedTradePaymentTerms"))
    read_payment_terms(doc, terms, rec, inv, target);
  if (auto sum = find_first(
          doc, st, "ram:SpecifiedTradeSettlementHeaderMonetarySummation|ram:SpecifiedTradeSettlementMonetarySummation"))
    read_totals(doc, *sum, rec, inv);
  for (NodeId ref : find_all(doc, st, "ram:InvoiceReferencedDocument")) {
    Text id = read_bt_field(rec, doc, ref, "ram:IssuerAssignedID|ram:ID", "BT-25");
    // A reference without a number is dropped before its date is read, so BT-26 is never recorded
    // without BT-25.
    if (!id) continue;
    Text date = read_cii_date(rec, doc, ref, "ram:FormattedIssueDateTime/qdt:DateTimeString", "BT-26");
    inv.preceding.push_back(PrecedingInvoice{std::move(*id), std::move(date)});
  }
  inv.buyerAccountingRef = read_bt_field(rec, doc, st, "ram:ReceivableSpecifiedTradeAccountingAccount/ram:ID", "BT-19");
}

}  // namespace lr
