// Time of the comparison of invoice values with PDF page texts: a 200-line
// invoice against 30 pages of text laid out like a printed invoice, and the
// word-chain search on a 2 MB page of repeated words.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "core/compare/compare.h"
#include "core/compare/match.h"

namespace {

using lr::bench::median;

// The printed form of an amount: a dot goes in wherever the number of digits still to come is a
// multiple of three. 1234567 cents have the whole part "12345", get the dot before index 2 (5 - 2
// = 3) and come out as "12.345,67".
std::string money(long cents) {
  std::string whole = std::to_string(cents / 100), grouped;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += '.';
    grouped += whole[i];
  }
  // Two digits, so that 5 cents print as ",05".
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02ld", cents % 100);
  return grouped + "," + frac;
}

// The form the invoice values carry, with a point and no grouping: 1234567 cents become
// "12345.67". The pages show the same amount through money(), so the comparison has to bridge the
// two notations.
std::string decimal(long cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld.%02ld", cents / 100, cents % 100);
  return buf;
}

// The invoice values and the text of each printed page, in page order.
struct Sample {
  lr::Invoice invoice;
  std::vector<std::string> pages;
};

// Every tenth line's amount is left out of the print, so the searches that
// fail (every page, both passes) are part of the figure.
Sample make_sample(int lines, int page_count) {
  Sample s;
  lr::Invoice& inv = s.invoice;
  inv.number = "RE-2025-000417";
  inv.issueDate = "2025-03-05";
  inv.delivery.date = "2025-03-01";
  inv.buyerReference = "04011000-12345-34";
  inv.orderRef = "PO-88231";
  inv.seller.name = "Muster Handel GmbH & Co. KG";
  inv.seller.address = {.line1 = "Hauptstraße 12", .city = "Berlin", .postcode = "10115"};
  inv.seller.vatId = "DE123456789";
  inv.buyer.name = "Beispiel Einkauf AG";
  inv.buyer.address = {.line1 = "Am Markt 3", .city = "Köln", .postcode = "50667"};
  inv.payment.dueDate = "2025-04-04";
  inv.payment.means = {{.code = "58", .transfers = {{.iban = "DE02120300000000202051", .bic = "BYLADEM1001"}}}};

  std::vector<std::string> body;
  long net = 0;
  for (int i = 1; i <= lines; ++i) {
    const long price = 199 + 37L * i, qty = 1 + i % 9, amount = price * qty;
    net += amount;
    lr::InvoiceLine line;
    line.id = std::to_string(i);
    line.name =
        "Artikel " + std::to_string(1000 + i) + " Edelstahlschraube M" + std::to_string(3 + i % 8) + " verzinkt";
    line.quantity = std::to_string(qty);
    line.netPrice = decimal(price);
    line.netAmount = decimal(amount);
    inv.lines.push_back(line);
    char row[256];
    std::snprintf(row, sizeof row, "%5d   %-52s %6ld Stk   %12s €   %12s €", i, line.name->c_str(), qty,
                  money(price).c_str(), i % 10 == 0 ? "" : money(amount).c_str());
    body.emplace_back(row);
    body.push_back("        Lieferung ab Lager Nord, Charge " + std::to_string(77000 + i * 13) +
                   ", Verpackungseinheit 100 Stück, gemäß DIN EN ISO 4762, Zeichnung Z-" + std::to_string(i));
  }
  // Integer division drops any fraction of a cent.
  const long tax = net * 19 / 100;
  inv.totals = {.lineTotal = decimal(net),
                .taxExclusive = decimal(net),
                .taxTotal = decimal(tax),
                .taxInclusive = decimal(net + tax),
                .payable = decimal(net + tax)};
  inv.vat = {{.taxable = decimal(net), .tax = decimal(tax), .category = "S", .rate = "19.00"}};

  // Item row and description stay on one page.
  const std::size_t per_page = 2 * ((lines + page_count - 1) / page_count);
  // Each invoice line fills two entries of body. With 200 lines on 30 pages that makes 7 lines or
  // 14 entries a page: 28 full pages, one with the last 4 lines, and a final page without items
  // that holds the totals.
  for (int p = 0; p < page_count; ++p) {
    std::string t = "Muster Handel GmbH & Co. KG · Hauptstraße 12 · 10115 Berlin          Seite " +
                    std::to_string(p + 1) + " von " + std::to_string(page_count) + "\n\n";
    if (p == 0)
      t += "Beispiel Einkauf AG\nAm Markt 3\n50667 Köln\n\nRechnung Nr. RE-2025-000417      Datum 05.03.2025\n"
           "Leistungsdatum 01.03.2025     Ihre Bestellung PO-88231      Leitweg-ID 04011000-12345-34\n\n";
    t += "Pos.    Bezeichnung                                           Menge     Einzelpreis        Betrag\n";
    // The upper bound is cut to the size of body, so a page that starts beyond the end adds no
    // rows.
    for (std::size_t i = p * per_page; i < std::min(body.size(), (p + 1) * per_page); ++i) t += body[i] + "\n";
    // The print writes the due date day first and the IBAN in groups of four, while the invoice
    // holds an ISO date and an IBAN without blanks.
    if (p + 1 == page_count)
      t += "\nSumme netto " + money(net) + " €\nUSt 19 % " + money(tax) + " €\nGesamtbetrag " + money(net + tax) +
           " €\nZahlbar bis 04.04.2025\nIBAN DE02 1203 0000 0000 2020 51   BIC BYLADEM1001\n";
    // This footer is on every page, so the IBAN, BIC and VAT number can be found many times over.
    t += "\nGeschäftsführer Max Muster · Amtsgericht Berlin HRB 12345 · USt-IdNr. DE123456789\n"
         "Bankverbindung Musterbank Berlin · IBAN DE02 1203 0000 0000 2020 51 · BIC BYLADEM1001\n"
         "Es gelten unsere Allgemeinen Geschäftsbedingungen in der Fassung vom 01.01.2025. Bitte geben Sie bei\n"
         "Zahlung die Rechnungsnummer an. Reklamationen innerhalb von 8 Tagen nach Erhalt der Ware.\n";
    s.pages.push_back(t);
  }
  return s;
}

// Wall time of each call in milliseconds. There is no warm-up round, so the first call counts like
// the others.
template <class F>
std::vector<double> time_runs(int runs, F f) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  return t;
}

}  // namespace

int main() {
  const Sample s = make_sample(200, 30);
  std::size_t bytes = 0;
  for (const auto& p : s.pages) bytes += p.size();
  lr::CompareResult r;
  // The result goes to r outside the lambda; the counts printed below are those of the last run.
  auto t = time_runs(21, [&] { r = lr::compare_invoice_with_pdf(s.invoice, s.pages); });
  std::printf("200-line invoice, 30 pages (%zu KiB of text): %u items, %u found, verdict %s\n", bytes / 1024, r.total,
              r.found, std::string(lr::to_text(r.verdict)).c_str());
  std::printf("  compare_invoice_with_pdf: median %.2f ms, min %.2f ms, max %.2f ms (21 runs; target < 20 ms)\n",
              median(t), *std::min_element(t.begin(), t.end()), *std::max_element(t.begin(), t.end()));

  std::string page;
  while (page.size() < 2 * 1024 * 1024) page += "abc def ";
  // Each "abc" is followed by "def", but "xyz" stands only once, at the very end: nearly every
  // start of the chain finds two words and then lacks the third.
  const std::vector<std::string> words{"abc", "def", "xyz"};
  const std::string tail_page = page + "xyz";
  bool chained = true;
  t = time_runs(5, [&] { chained = lr::words_in_order_near(tail_page, words, 7); });
  std::printf("  words_in_order_near, 2 MiB of repeated words, last word only at the end: median %.2f ms (%s)\n",
              median(t), chained ? "true" : "false");
  // The 60 letters keep "müller" away from the last "abc def". The page text is prepared here,
  // outside the timed call, so only the search is measured.
  const std::vector<lr::PageText> big{lr::make_page_text(page + std::string(60, 'x') + " müller")};
  lr::ValueMatch m;
  t = time_runs(5, [&] { m = lr::match_text_value(big, "Abc Müller"); });
  std::printf("  match_text_value on that page: median %.2f ms (%s)\n", median(t),
              std::string(lr::to_text(m.status)).c_str());
  return 0;
}
