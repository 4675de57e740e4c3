/*
 * Turns the syntax and standard enums into display texts and back, using one table per enum for
 * both directions. The texts are also what to_json writes for a format, so changing one here
 * changes the JSON. Within a table each text must stay unique to be read back.
 */
#include "core/model/invoice.h"

#include "core/lib/enum_text.h"

namespace lr {

namespace {

constexpr EnumTexts<InvoiceSyntax> kSyntaxes{{
    {InvoiceSyntax::Ubl, "UBL"},
    {InvoiceSyntax::Cii, "CII"},
    {InvoiceSyntax::Zugferd1, "ZUGFeRD 1.0 (CII-Vorgänger)"},
}};

// "ZUGFeRD" here and "ZUGFeRD 1.0 (CII-Vorgänger)" in kSyntaxes belong to different enums, so
// neither text reads back through the other table.
constexpr EnumTexts<InvoiceStandard> kStandards{{
    {InvoiceStandard::XRechnung, "XRechnung"},
    {InvoiceStandard::ZugferdFacturX, "ZUGFeRD / Factur-X"},
    {InvoiceStandard::Zugferd1, "ZUGFeRD"},
    {InvoiceStandard::PeppolBis, "Peppol BIS Billing"},
    {InvoiceStandard::En16931, "EN 16931"},
    {InvoiceStandard::En16931UnknownId, "EN 16931 (unbekannte Kennung)"},
    {InvoiceStandard::Unknown, "unbekannt"},
}};

}  // namespace

std::string_view to_text(InvoiceSyntax s) { return enum_to_text(kSyntaxes, s); }
std::optional<InvoiceSyntax> invoice_syntax_from_text(std::string_view text) { return enum_from_text(kSyntaxes, text); }
std::string_view to_text(InvoiceStandard s) { return enum_to_text(kStandards, s); }
std::optional<InvoiceStandard> invoice_standard_from_text(std::string_view text) {
  return enum_from_text(kStandards, text);
}

}  // namespace lr
