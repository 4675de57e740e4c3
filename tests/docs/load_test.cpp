// load_documents: grouping, pairing with its notes, ids, failures; the part
// setters and what replaces what.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

#include "app/docs/docs.h"
#include "app/readers/readers.h"
#include "core/lib/digest.h"
#include "tests/support/support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/mail_fixtures.h"
#include "tests/pdf/pdf_builder.h"

namespace lr {
namespace {

using test::TempFolder;

// Counts validations; "<" starts an acceptable XML, anything else fails.
struct FakeValidator {
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  XmlValidator fn() const {
    return [calls = calls](std::string_view bytes) -> Expected<ValidationResult> {
      ++*calls;
      if (bytes.empty() || bytes[0] != '<') return fail("kaputt");
      ValidationResult r;
      r.xmlText = std::string(bytes);
      return r;
    };
  }
};

std::string note_name(const std::optional<std::string>& note) {
  if (!note) return "";
  if (*note == kPairNoteName) return ":name";
  if (*note == kPairNoteMessage) return ":message";
  if (*note == kPairNoteTogether) return ":together";
  return ":?";
}

// "a.pdf+a.xml:name", "b.pdf", "c.xml"
std::string describe(const Document& d) {
  std::string s;
  if (d.pdf) s += d.pdf->file_info.name;
  if (d.pdf && d.xml) s += "+";
  if (d.xml) s += d.xml->file_info.name;
  return s + note_name(d.pairNote);
}

TEST(LoadDocuments, GroupingAndPairing) {
  struct Case {
    std::vector<const char*> files;
    std::vector<std::string> documents;
  } cases[] = {
      {{"rechnung.pdf", "RECHNUNG.xml"}, {"rechnung.pdf+RECHNUNG.xml:name"}},
      {{"rechnung.pdf", "daten.xml"}, {"rechnung.pdf+daten.xml:together"}},
      {{"daten.xml", "rechnung.pdf"}, {"rechnung.pdf+daten.xml:together"}},
      {{"a.pdf", "b.pdf", "a.xml"}, {"a.pdf+a.xml:name", "b.pdf"}},
      {{"a.pdf", "A.PDF", "a.xml"}, {"a.pdf", "A.PDF", "a.xml"}},
      {{"a.pdf", "a.xml", "A.XML"}, {"a.pdf", "a.xml", "A.XML"}},
      {{"a.pdf", "a.xml", "b.xml"}, {"a.pdf+a.xml:name", "b.xml"}},
      {{"b.xml", "a.xml", "b.pdf", "a.pdf"}, {"b.pdf+b.xml:name", "a.pdf+a.xml:name"}},
      {{"a.tar.pdf", "a.tar.xml", "a.xml"}, {"a.tar.pdf+a.tar.xml:name", "a.xml"}},
      {{"ÄRGER.pdf", "ärger.xml", "x.xml"}, {"ÄRGER.pdf+ärger.xml:name", "x.xml"}},
      {{"Größe.pdf", "GRÖSSE.xml"}, {"Größe.pdf+GRÖSSE.xml:together"}},  // no folding of ß
      {{"x.pdf", "y.pdf"}, {"x.pdf", "y.pdf"}},
      {{"x.xml", "y.xml"}, {"x.xml", "y.xml"}},
      {{".pdf", ".xml"}, {".pdf+.xml:together"}},
      {{".pdf", ".xml", "b.xml"}, {".pdf", ".xml", "b.xml"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    TempFolder t;
    std::vector<std::filesystem::path> paths;
    for (const char* f : c.files) {
      const std::string_view name(f);
      paths.push_back(t.write(f, name.ends_with(".pdf") || name.ends_with(".PDF") ? "%PDF-1.7\nkaputt" : "<Invoice/>"));
    }
    IdCounter counter;
    FakeValidator v;
    const LoadOutcome out = load_documents(counter, paths, v.fn());
    std::vector<std::string> got;
    std::uint32_t expected_id = 0;
    for (const Document& d : out.documents) {
      got.push_back(describe(d));
      EXPECT_EQ(d.id, ++expected_id);
      EXPECT_FALSE(d.email);
      if (d.xml) {
        EXPECT_EQ(d.xml->source, PartSource::File);
        EXPECT_TRUE(d.validation);
      }
    }
    EXPECT_EQ(got, c.documents) << ::testing::PrintToString(c.files);
    EXPECT_TRUE(out.errors.empty());
  }
}

TEST(LoadDocuments, FailuresSpendNoIdAndDoNotStopPairing) {
  TempFolder t;
  const auto pdf = t.write("a.pdf", "%PDF-1.7\nkaputt");
  const auto xml = t.write("a.xml", "<x/>");
  const auto txt = t.write("notiz.txt", "hallo");
  const auto eml = t.write("post.eml", "From: a@b\n\nhi");
  const auto msg = t.write("post.msg", "irgendwas");
  const auto missing = t.dir() / "fehlt.xml";
  IdCounter counter;
  FakeValidator v;
  const LoadOutcome out = load_documents(counter, {missing, pdf, txt, eml, xml, t.dir(), msg}, v.fn());
  ASSERT_EQ(out.documents.size(), 1u);
  EXPECT_EQ(describe(out.documents[0]), "a.pdf+a.xml:name");
  EXPECT_EQ(out.documents[0].id, 1u);
  std::vector<std::pair<std::string, std::string>> errors;
  for (const OpenError& e : out.errors) errors.emplace_back(e.path, e.message);
  const std::string refused(kRefusedMessage);
  EXPECT_EQ(errors, (std::vector<std::pair<std::string, std::string>>{
                        {missing.string(), missing.string() + ": Datei oder Ordner nicht gefunden"},
                        {txt.string(), refused},
                        {eml.string(), "Die E-Mail enthält keine Anhänge."},
                        {t.dir().string(), t.dir().string() + " ist keine Datei."},
                        {msg.string(), refused},
                    }));

  // A later call continues from the last id.
  const LoadOutcome again = load_documents(counter, {xml, missing}, v.fn());
  ASSERT_EQ(again.documents.size(), 1u);
  EXPECT_EQ(again.documents[0].id, 2u);
  EXPECT_EQ(counter.last(), 2u);
}

// A MIME mail with the given parts; an attached message is given whole.
std::string eml(const std::string& subject, const std::vector<std::pair<std::string, std::string>>& parts,
                const std::string& attached = "") {
  std::string s = "MIME-Version: 1.0\r\nSubject: " + subject +
                  "\r\nFrom: Lieferant <l@example.org>\r\nContent-Type: multipart/mixed; boundary=\"B" + subject +
                  "\"\r\n\r\n";
  for (const auto& [name, bytes] : parts)
    s += "--B" + subject + "\r\nContent-Type: application/octet-stream; name=\"" + name +
         "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + test::base64(bytes);
  if (!attached.empty()) s += "--B" + subject + "\r\nContent-Type: message/rfc822\r\n\r\n" + attached + "\r\n";
  return s + "--B" + subject + "--\r\n";
}

TEST(LoadDocuments, MailsAreGroupedByMessage) {
  TempFolder t;
  const std::string& pdf = test::kPdfBytes;
  const std::string& xml = test::kUblInvoice;
  const auto forwarded =
      t.write("weiter.eml", eml("aussen", {{"a.pdf", pdf}}, eml("innen", {{"b.pdf", pdf}, {"b.xml", xml}})));
  const auto loose = t.write("lose.pdf", pdf);
  const auto pair = t.write("paar", eml("paar", {{"rechnung.pdf", pdf}, {"daten.xml", xml}}));  // no extension
  const auto outlook = t.write("post.msg", test::make_msg("Outlook", {{"r.xml", xml}, {"r.pdf", pdf}}));
  const auto pictures = t.write("bilder.eml", eml("bilder", {{"a.png", "png"}, {"b.png", "png"}}));
  const auto word = t.write("brief.msg", test::make_compound({{"WordDocument", std::string(600, 'w')}}));
  const auto broken = t.write("kaputt.msg", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, 'x'));
  const auto empty = t.write("leer.eml", "");
  IdCounter counter;
  FakeValidator v;
  const LoadOutcome out =
      load_documents(counter, {forwarded, loose, pair, outlook, pictures, word, broken, empty}, v.fn());

  std::vector<std::string> docs;
  for (const Document& d : out.documents)
    docs.push_back(std::to_string(d.id) + " " + describe(d) + (d.email ? " @" + d.email->fileName : ""));
  EXPECT_EQ(docs, (std::vector<std::string>{"1 lose.pdf", "2 a.pdf @weiter.eml", "3 b.pdf+b.xml:name @weiter.eml",
                                            "4 rechnung.pdf+daten.xml:message @paar", "5 r.pdf+r.xml:name @post.msg"}));
  std::vector<std::pair<std::string, std::string>> errors;
  for (const OpenError& e : out.errors) errors.emplace_back(e.path, e.message);
  EXPECT_EQ(errors, (std::vector<std::pair<std::string, std::string>>{
                        {pictures.string(), "Die E-Mail enthält keine Rechnung (PDF oder XML). Anhänge: a.png, b.png"},
                        {word.string(), "Die E-Mail enthält keine Anhänge."},
                        {broken.string(), "Die Outlook-Nachricht (.msg) konnte nicht gelesen werden."},
                        {empty.string(), "Die E-Mail-Datei konnte nicht gelesen werden."},
                    }));

  ASSERT_EQ(out.documents.size(), 5u);
  const Document& inner = out.documents[2];
  ASSERT_TRUE(inner.email && inner.pdf && inner.xml);
  EXPECT_EQ(inner.email->path, forwarded.string());
  EXPECT_EQ(inner.email->subject, "aussen");
  EXPECT_EQ(inner.email->from, "Lieferant <l@example.org>");
  EXPECT_EQ(inner.email->attachments.size(), 3u);
  EXPECT_FALSE(inner.pdf->file_info.path);
  EXPECT_EQ(inner.xml->file_info.size, xml.size());
  EXPECT_EQ(inner.xml->file_info.sha256, sha256_hex(xml));
  EXPECT_EQ(inner.xml->source, PartSource::File);
  EXPECT_EQ(out.documents[4].email->subject, "Outlook");
  // Equal but separate copies of the mail facts.
  Document first = out.documents[1];
  first.email->subject = "geändert";
  EXPECT_EQ(out.documents[2].email->subject, "aussen");
}

TEST(LoadDocuments, SharedCounterGivesUniqueIdsAcrossThreads) {
  TempFolder t;
  const auto xml = t.write("a.xml", "<x/>");
  IdCounter counter;
  FakeValidator v;
  std::vector<std::uint32_t> ids[4];
  std::vector<std::thread> threads;
  for (auto& list : ids)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        for (const Document& d : load_documents(counter, {xml, xml}, v.fn()).documents) list.push_back(d.id);
    });
  for (auto& th : threads) th.join();
  std::vector<std::uint32_t> all;
  for (auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  std::vector<std::uint32_t> want(40);
  std::iota(want.begin(), want.end(), 1u);
  EXPECT_EQ(all, want);
}

// Every check holds its reservation in the process's memory budget while it
// runs; two that do not fit together never run at once, whatever the threads.
TEST(LoadDocuments, ChecksRunWithinTheMemoryBudget) {
  TempFolder t;
  const std::string xml = "<x>" + std::string(1 << 20, 'a') + "</x>";
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 8; ++i) paths.push_back(t.write("r" + std::to_string(i) + ".xml", xml));
  const std::uint64_t need = xml.size() + check_reservation(xml.size());
  MemoryBudget& budget = memory_budget();
  const std::uint64_t saved = budget.limit();
  budget.set_limit(need + need / 2);

  std::mutex m;
  std::vector<std::uint64_t> used_at_start;
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  XmlValidator validator = [&](std::string_view bytes) -> Expected<ValidationResult> {
    const int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    {
      std::lock_guard lock(m);
      used_at_start.push_back(budget.used());
    }
    ValidationResult r;
    r.xmlText = std::string(bytes);
    --running;
    return r;
  };
  IdCounter counter;
  const LoadOutcome out = load_documents(counter, paths, validator, 8);
  budget.set_limit(saved);

  ASSERT_EQ(out.documents.size(), 8u);
  EXPECT_EQ(most.load(), 1);
  ASSERT_EQ(used_at_start.size(), 8u);
  for (const std::uint64_t used : used_at_start) EXPECT_GE(used, need);
  EXPECT_EQ(budget.used(), 0u);
}

// A hybrid PDF of the corpus, with its embedded invoice XML.
const std::filesystem::path kHybrid =
    test::corpus("zugferd/ZUGFeRDv2/correct/symtrax/Beispiele/EN16931/zugferd_2p1_EN16931_Einfach.pdf");

TEST(LoadDocuments, PairWithHybridPdfIsValidatedOnceAndKeepsTheSeparateXml) {
  TempFolder t;
  const auto xml = t.write("daten.xml", "<separat/>");
  IdCounter counter;
  FakeValidator v;
  const LoadOutcome out = load_documents(counter, {kHybrid, xml}, v.fn());
  ASSERT_EQ(out.documents.size(), 1u);
  const Document& d = out.documents[0];
  ASSERT_TRUE(d.pdf && d.pdf->info) << (d.pdf && d.pdf->error ? *d.pdf->error : "");
  ASSERT_TRUE(d.xml);
  EXPECT_EQ(d.xml->source, PartSource::File);
  EXPECT_EQ(d.xml->bytes, "<separat/>");
  EXPECT_EQ(d.pairNote, std::string(kPairNoteTogether));
  EXPECT_EQ(*v.calls, 1);

  // The hybrid PDF alone takes its embedded XML.
  const LoadOutcome alone = load_documents(counter, {kHybrid}, v.fn());
  ASSERT_EQ(alone.documents.size(), 1u);
  const Document& h = alone.documents[0];
  ASSERT_TRUE(h.xml);
  EXPECT_EQ(h.xml->source, PartSource::Embedded);
  EXPECT_FALSE(h.xml->file_info.path);
  const EmbeddedFile& a = h.pdf->info->attachments[*h.pdf->info->invoiceAttachment];
  EXPECT_EQ(h.xml->file_info.name, a.name);
  EXPECT_EQ(h.xml->file_info.size, a.content.size());
  EXPECT_EQ(h.xml->file_info.sha256, a.sha256);
  EXPECT_EQ(h.xml->bytes, a.content);
  EXPECT_EQ(h.pdf->file_info.path, kHybrid);
  EXPECT_EQ(*v.calls, 2);
}

// Counts the validations running at once; wait_for_company makes each wait
// until another runs beside it (false when none came within the bound).
struct ConcurrentValidator {
  std::mutex m;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  bool wait_for_company = false;
  bool lonely = false;

  XmlValidator fn() {
    return [this](std::string_view bytes) -> Expected<ValidationResult> {
      std::unique_lock lock(m);
      most = std::max(most, ++running);
      changed.notify_all();
      if (wait_for_company && !changed.wait_for(lock, std::chrono::minutes(2), [&] { return most > 1; })) lonely = true;
      --running;
      ValidationResult r;
      r.xmlText = std::string(bytes);
      return r;
    };
  }
};

// What the reader tells of these bytes before it unpacks its embedded files.
PdfReadNeed told_need(std::string_view pdf) {
  PdfReadNeed first_files;
  EXPECT_TRUE((*readers())->read_pdf(pdf, [&](const PdfReadNeed& n) {
    if (first_files.files == 0) first_files = n;
  }));
  return first_files;
}

// A hybrid PDF of the corpus reserves what its own streams can unpack to, not
// the most any PDF of its size could: two are checked side by side in a
// budget that would not hold that most for one.
TEST(LoadDocuments, SmallPdfsAreCheckedSideBySide) {
  const std::string hybrid = test::slurp(kHybrid);
  EXPECT_LT(pdf_read_reservation(hybrid.size(), told_need(hybrid)), std::uint64_t{64} << 20);
  MemoryBudget& budget = memory_budget();
  const std::uint64_t saved = budget.limit();
  budget.set_limit(std::uint64_t{256} << 20);
  ConcurrentValidator v;
  v.wait_for_company = true;
  IdCounter counter;
  const LoadOutcome out = load_documents(counter, {kHybrid, kHybrid}, v.fn(), 2);
  budget.set_limit(saved);
  ASSERT_EQ(out.documents.size(), 2u);
  EXPECT_FALSE(v.lonely);
  EXPECT_EQ(v.most, 2);
}

// PDFs whose invoice XML unpacks to far more than its stream's /Params /Size
// says: each read grows its reservation while it unpacks, also when the
// others hold the rest of a tight budget; the checks take their turns and
// every document gets its whole XML.
TEST(LoadDocuments, PdfReadsGrowBeyondTheirEstimateAndFinishInATightBudget) {
  const std::string xml =
      "<rsm:CrossIndustryInvoice xmlns:rsm=\"urn:un:unece:uncefact:data:standard:"
      "CrossIndustryInvoice:100\"><!--" +
      std::string(4 << 20, 'x') + "--></rsm:CrossIndustryInvoice>";
  test::PdfBuilder b = test::PdfBuilder::minimal("/AF [4 0 R]");
  b.add("<< /F (factur-x.xml) /EF << /F 5 0 R >> >>");
  b.add(test::PdfBuilder::stream("/Type /EmbeddedFile /Filter /FlateDecode /Params << /Size 100 >>",
                                 test::PdfBuilder::deflated(xml)));
  const std::string pdf = b.build();
  const std::uint64_t planned = pdf.size() + pdf_read_reservation(pdf.size(), told_need(pdf));
  TempFolder t;
  std::vector<std::filesystem::path> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(t.write("r" + std::to_string(i) + ".pdf", pdf));

  MemoryBudget& budget = memory_budget();
  const std::uint64_t saved = budget.limit();
  // Less than one read; room for two reads as planned but not for one grown.
  for (const std::uint64_t limit : {std::uint64_t{1} << 20, 2 * planned + (std::uint64_t{1} << 20)}) {
    SCOPED_TRACE(limit);
    budget.set_limit(limit);
    ConcurrentValidator v;
    IdCounter counter;
    const LoadOutcome out = load_documents(counter, paths, v.fn(), 4);
    ASSERT_EQ(out.documents.size(), 4u);
    for (const Document& d : out.documents) {
      ASSERT_TRUE(d.xml);
      EXPECT_EQ(d.xml->source, PartSource::Embedded);
      EXPECT_EQ(d.xml->bytes, xml);
    }
    EXPECT_EQ(v.most, 1);
    EXPECT_EQ(budget.used(), 0u);
  }
  budget.set_limit(saved);
}

TEST(DocumentParts, WhatReplacesWhat) {
  const std::string hybrid = test::slurp(kHybrid);
  FakeValidator v;
  auto facts = [](const char* name, std::string_view bytes) { return make_file_info(name, bytes); };

  // Unreadable PDF on an empty document.
  Document d;
  ASSERT_FALSE(set_pdf_part(d, facts("kaputt.pdf", "%PDF-"), "%PDF-", v.fn()));
  ASSERT_TRUE(d.pdf);
  EXPECT_TRUE(d.pdf->error);
  EXPECT_FALSE(d.pdf->info);
  EXPECT_FALSE(d.xml || d.validation || d.xmlError);

  // A hybrid PDF replaces it and brings its XML; a second hybrid PDF keeps that XML.
  ASSERT_FALSE(set_pdf_part(d, facts("erste.pdf", hybrid), hybrid, v.fn()));
  ASSERT_TRUE(d.xml && d.pdf->info);
  EXPECT_EQ(d.xml->source, PartSource::Embedded);
  const std::string first_xml = d.xml->bytes;
  EXPECT_EQ(*v.calls, 1);
  ASSERT_FALSE(set_pdf_part(d, facts("zweite.pdf", hybrid), hybrid, v.fn()));
  EXPECT_EQ(d.pdf->file_info.name, "zweite.pdf");
  EXPECT_EQ(d.xml->bytes, first_xml);
  EXPECT_TRUE(d.validation);
  EXPECT_EQ(*v.calls, 1);  // same XML: its check is kept, not repeated

  // A separate XML replaces the embedded one and keeps the PDF part.
  set_xml_part(d, facts("/x/separat.xml", "kaputt"), "kaputt", v.fn());
  EXPECT_EQ(d.xml->source, PartSource::File);
  EXPECT_EQ(d.pdf->file_info.name, "zweite.pdf");
  EXPECT_TRUE(d.pdf->info);
  EXPECT_EQ(d.xmlError, "kaputt");
  EXPECT_FALSE(d.validation);
  // A later successful check clears the error.
  set_xml_part(d, facts("/x/separat.xml", "<gut/>"), "<gut/>", v.fn());
  EXPECT_TRUE(d.validation);
  EXPECT_FALSE(d.xmlError);
  const int before = *v.calls;

  // Separate XML first, hybrid PDF second: the file wins, one check only.
  Document p;
  set_xml_part(p, facts("/x/separat.xml", "<gut/>"), "<gut/>", v.fn());
  p.validation->findings.push_back(
      {Severity::Info, "MARKE", Layer::Format, std::nullopt, "vom ersten Lauf", std::nullopt});
  ASSERT_FALSE(set_pdf_part(p, facts("h.pdf", hybrid), hybrid, v.fn()));
  EXPECT_EQ(p.xml->source, PartSource::File);
  EXPECT_EQ(p.xml->bytes, "<gut/>");
  ASSERT_TRUE(p.validation);
  EXPECT_EQ(p.validation->findings.back().rule, "MARKE");
  EXPECT_EQ(*v.calls, before + 1);

  // A caller that removed the XML part before exchanging the PDF gets the new
  // PDF's XML; a PDF without XML leaves no stale check behind.
  p.xml.reset();
  ASSERT_FALSE(set_pdf_part(p, facts("kaputt.pdf", "%PDF-"), "%PDF-", v.fn()));
  EXPECT_FALSE(p.xml || p.validation || p.xmlError);

  // check_document re-runs on request.
  set_xml_part(p, facts("a.xml", "<a/>"), "<a/>", v.fn());
  const int n = *v.calls;
  check_document(p, v.fn());
  EXPECT_EQ(*v.calls, n + 1);
}

}  // namespace
}  // namespace lr
