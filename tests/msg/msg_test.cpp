// The .msg reader: string properties, sender and date rules, the attachment
// walk with embedded messages, and compound files that are broken on purpose.
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/msg/mail.h"
#include "tests/support/mail_fixtures.h"

namespace lr {
namespace {

using test::kPdfBytes;
using test::kUblInvoice;
using test::make_compound;
using test::property_stream;
using test::utf16le;

using Tree = std::map<std::string, std::string>;

// Builds compound files in memory, reads them back through CompoundFile, read_msg_string and
// read_msg, and checks what comes out. The first tests describe a message as a map from stream
// path to bytes, with slashes between storages. The later ones work on raw bytes:
// chained_directory writes a whole file by hand, and Layout finds the fields of a good file so
// that a case can damage its own copy. Damaged input has to end quickly and must not yield altered
// attachment bytes.
const std::string kSubmit("\x40\x00\x39\x00", 4);
// The length is passed because the tag holds NUL bytes; without it the string would end at the
// first one.
const std::string kDelivery("\x40\x00\x06\x0E", 4);
// 2025-05-02T08:15:00Z as FILETIME ticks.
constexpr unsigned long long kTicks = (1746173700ULL + 11644473600ULL) * 10000000ULL + 1234567;

// Path prefix of one attachment storage. The number is eight upper-case hex digits, so a(10) gives
// "__attach_version1.0_#0000000A/", and the closing slash lets a stream name be appended directly.
std::string a(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", n);
  return std::string("__attach_version1.0_#") + buf + "/";
}

TEST(ReadMsg, StringProperties) {
  const std::string bytes = make_compound({
      {"__properties_version1.0", property_stream()},
      {"__substg1.0_0037001F", utf16le("  Rechnung März\t") + std::string("\0\0\0\0", 4)},
      {"__substg1.0_0E04001F", ""},  // empty Unicode string: the 8-bit one counts
      {"__substg1.0_0E04001E", "Buchhaltung; Einkauf"},
      {"__substg1.0_0042001E",
       "Gr\xFC\xDF"
       "e"},                                                        // Windows-1252, not UTF-8
      {"__substg1.0_3001001F", std::string("A\0\0\xD8", 4) + "B"},  // lone surrogate, odd last byte
  });
  const auto file = CompoundFile::open(bytes);
  ASSERT_TRUE(file);
  // Blanks and the tab are trimmed at both ends, and the trailing NULs do not count as text.
  EXPECT_EQ(read_msg_string(*file, "", "0037"), "Rechnung März");
  // The root can be written as "/" as well as the empty path.
  EXPECT_EQ(read_msg_string(*file, "/", "0E04"), "Buchhaltung; Einkauf");
  // FC and DF are not valid UTF-8, so each byte becomes one replacement character instead of being
  // guessed from a code page.
  EXPECT_EQ(read_msg_string(*file, "", "0042"), "Gr\uFFFD\uFFFDe");
  // The surrogate without a partner turns into U+FFFD, and the single byte left at the end is
  // dropped.
  EXPECT_EQ(read_msg_string(*file, "", "3001"), "A\uFFFD");
  // A property that is absent gives nullopt, not an empty string.
  EXPECT_EQ(read_msg_string(*file, "", "1000"), std::nullopt);
  // Entry names compare without regard to case, as in the compound format.
  EXPECT_EQ(file->lookup("/__SUBSTG1.0_0037001f"), CompoundFile::Kind::Stream);
  // A stream has no children, so a path that goes on below one finds nothing.
  EXPECT_EQ(file->lookup("/__substg1.0_0037001F/x"), CompoundFile::Kind::None);
  EXPECT_TRUE(is_outlook_message(bytes));
}

// The submit time wins over the delivery time, which lies 36000000000 ticks or one hour later in
// the first case; delivery counts when submit is absent. kTicks carries 1234567 extra ticks, about
// 0.12 s, which the expected text drops.
TEST(ReadMsg, SenderAndDate) {
  struct Case {
    const char* what;
    Tree props;
    std::optional<std::string> from, date;
  } cases[] = {
      {"name and SMTP address",
       {{"__substg1.0_0C1A001F", utf16le("Jürgen")},
        {"__substg1.0_5D01001F", utf16le("j@example.org")},
        {"__properties_version1.0", property_stream({{kSubmit, kTicks}, {kDelivery, kTicks + 36000000000ULL}})}},
       "Jürgen <j@example.org>",
       "2025-05-02T08:15:00+00:00"},
      {"Exchange address without at sign, no SMTP address",
       {{"__substg1.0_0C1A001F", utf16le("Jürgen")},
        {"__substg1.0_0C1F001F", utf16le("/O=FIRMA/OU=EXCHANGE/CN=RECIPIENTS/CN=JUERGEN")},
        {"__properties_version1.0", property_stream({{kDelivery, kTicks}})}},
       "Jürgen",
       "2025-05-02T08:15:00+00:00"},
      {"SMTP address without at sign is not replaced by the second choice",
       {{"__substg1.0_5D01001F", utf16le("intern")},
        {"__substg1.0_0C1F001F", utf16le("x@example.org")},
        {"__substg1.0_0042001F", utf16le("Vertreten")}},
       "Vertreten",
       std::nullopt},
      {"name equal to address",
       {{"__substg1.0_0C1A001F", utf16le("x@example.org")},
        {"__substg1.0_0C1F001E", "x@example.org"},
        {"__properties_version1.0", property_stream()}},
       "x@example.org",
       std::nullopt},
      {"address alone, property stream cut inside an entry",
       {{"__substg1.0_5D01001F", utf16le("x@example.org")},
        {"__properties_version1.0", property_stream({{kSubmit, kTicks}}).substr(0, 47)}},
       "x@example.org",
       std::nullopt},
  };
  for (const Case& c : cases) {
    const auto r = read_msg(make_compound(c.props));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->info.from, c.from) << c.what;
    EXPECT_EQ(r->info.date, c.date) << c.what;
  }
}

// Attachments come out in the order of their hex numbers, and embedded messages add their own
// attachments to the same list. An embedded message gets no row of its own, so attachment 13 shows
// up only through the files inside it.
TEST(ReadMsg, AttachmentWalk) {
  Tree t{{"__properties_version1.0", property_stream()}, {"__substg1.0_0037001F", utf16le("Außen")}};
  // 0000000A sorts after 00000009.
  t[a(10) + "__substg1.0_3707001F"] = utf16le("zehn.pdf");
  // This one has no MIME property, so its type stays empty in the list, yet the PDF is still used.
  t[a(10) + "__substg1.0_37010102"] = kPdfBytes;
  // With no 3707 name the 3704 one is taken. The MIME type below is expected in lower case.
  t[a(9) + "__substg1.0_3704001E"] = "NEUN.XML";
  t[a(9) + "__substg1.0_370E001F"] = utf16le("Application/Octet-Stream");
  t[a(9) + "__substg1.0_37010102"] = kUblInvoice;
  // The name falls back to 3001 here. Without a data stream the entry is still listed, with size
  // 0, but is no candidate.
  t[a(11) + "__substg1.0_3001001F"] = utf16le("ohne Daten.pdf");
  // Data without a name gets one from its place in the list: it is the fourth entry, hence
  // "anhang-4".
  t[a(12) + "__substg1.0_37010102"] = "namenlos";
  // Three levels of embedded messages; the fourth is passed over.
  std::string m = a(13) + "__substg1.0_3701000D/";
  // Every level holds a PDF as attachment 0 and the next message as attachment 1, so m grows by
  // one storage pair per round. "tief4.pdf" is built too, and its absence below proves the depth
  // limit.
  for (int level = 1; level <= 4; ++level) {
    // An embedded message has a 24-byte property header; no entries follow it here.
    t[m + "__properties_version1.0"] = std::string(24, '\0');
    t[m + a(0) + "__substg1.0_3707001F"] = utf16le("tief" + std::to_string(level) + ".pdf");
    t[m + a(0) + "__substg1.0_37010102"] = kPdfBytes;
    m += a(1) + "__substg1.0_3701000D/";
  }
  // Neither an attachment storage (no number sign) nor a stream.
  t["__attach_version1.0_00000001/__substg1.0_37010102"] = kPdfBytes;
  // It has the number sign but is itself a stream, so there is nothing to walk into.
  t["__attach_version1.0_#00000002"] = kPdfBytes;

  const auto r = read_msg(make_compound(t));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->info.subject, "Außen");
  std::vector<std::string> listed, candidates;
  for (const auto& x : r->info.attachments)
    listed.push_back(x.name + "|" + x.mime + "|" + std::to_string(x.size) + (x.used ? "|used" : ""));
  for (const auto& c : r->candidates) candidates.push_back(c.name + "#" + std::to_string(c.message_no));
  const std::string pdf = std::to_string(kPdfBytes.size());
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "NEUN.XML|application/octet-stream|" + std::to_string(kUblInvoice.size()) + "|used",
                        "zehn.pdf||" + pdf + "|used", "ohne Daten.pdf||0", "anhang-4||8", "tief1.pdf||" + pdf + "|used",
                        "tief2.pdf||" + pdf + "|used", "tief3.pdf||" + pdf + "|used"}));
  // The number after # tells which message a candidate came from: 0 is the outer one, and each
  // level of embedding adds one.
  EXPECT_EQ(candidates,
            (std::vector<std::string>{"NEUN.XML#0", "zehn.pdf#0", "tief1.pdf#1", "tief2.pdf#2", "tief3.pdf#3"}));
  EXPECT_EQ(r->candidates[0].bytes, kUblInvoice);
}

// Names are read by their length, so a NUL does not end them; it is left out
// with the other control characters, as in mails.
TEST(ReadMsg, ControlCharactersLeftOutOfNames) {
  // The length 7 keeps the NUL and what follows it; a plain literal would end after "a". The last
  // name is empty once its control character is gone, so it is replaced by its position,
  // "anhang-3".
  const auto r = read_msg(test::make_msg(
      "Betreff", {{std::string("a\0b.xml", 7), kUblInvoice}, {"\x1Fr\x01.pdf", kPdfBytes}, {"\x02", kPdfBytes}}));
  ASSERT_TRUE(r);
  std::vector<std::string> candidates;
  for (const auto& c : r->candidates) candidates.push_back(c.name);
  EXPECT_EQ(candidates, (std::vector<std::string>{"ab.xml", "r.pdf", "anhang-3"}));
}

TEST(ReadMsg, ThreadsReadAtTheSameTimeFromTheFirstUse) {
  const std::string m = test::make_msg("Betreff", {{"r.pdf", kPdfBytes}});
  // One int per thread, sized before the start, so that no two threads write the same element. A
  // vector<bool> packs its bits and would make these writes race.
  std::vector<int> found(8, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] {
      const auto r = read_msg(m);
      found[i] = r && r->info.subject == "Betreff" && r->candidates.size() == 1 ? 1 : 0;
    });
  // All threads must be joined before found is read, and before m and found go out of scope.
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, std::vector<int>(8, 1));
}

TEST(ReadMsg, CompoundFileThatIsNoMessage) {
  const std::string doc = make_compound({{"WordDocument", std::string(600, 'w')}, {"\x05SummaryInformation", "x"}});
  EXPECT_FALSE(is_outlook_message(doc));
  const auto r = read_msg(doc);
  // A compound file without message streams still reads, with empty facts, so is_outlook_message
  // is what tells the two apart. Bytes that are no compound file at all give no result, as the
  // last check shows.
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->info.attachments.empty());
  EXPECT_FALSE(r->info.subject);
  EXPECT_FALSE(is_outlook_message("kein Verbunddokument"));
  EXPECT_FALSE(read_msg(std::string(4096, '\0')));
}

// ---- broken compound files ----------------------------------------------------

std::uint32_t u32(const std::string& b, std::size_t off) {
  // Copying avoids an unaligned access. Nothing checks the range, so four bytes must exist at off.
  std::uint32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}
void put32(std::string& b, std::size_t off, std::uint32_t v) { std::memcpy(b.data() + off, &v, 4); }

// Just enough of the format to aim the damage: 512-byte sectors, one FAT
// sector, the directory chain.
struct Layout {
  // A reference, so that damage done through Layout lands in the caller's bytes.
  std::string& b;
  // The header fills the first 512 bytes, so sector 0 starts at 512 and sector 2 at 1536. Widening
  // before the addition keeps large sector numbers from wrapping.
  std::size_t sector(std::uint32_t n) const { return (static_cast<std::size_t>(n) + 1) * 512; }
  // The header names the first FAT sector at 0x4C, and each entry takes four bytes. This holds for
  // n below 128, the entries of that one sector.
  std::size_t fat_entry(std::uint32_t n) const { return sector(u32(b, 0x4C)) + 4 * n; }
  // Offset of the directory entry with this UTF-16 name.
  std::size_t dirent(const std::string& name) const {
    const std::string want = utf16le(name);
    // Starts at the first directory sector named in the header and follows the FAT. The end mark
    // 0xFFFFFFFE lies above the limit and stops the walk.
    for (std::uint32_t s = u32(b, 0x30); s < 0xFFFFFFFA; s = u32(b, fat_entry(s)))
      for (std::size_t e = 0; e < 4; ++e) {
        const std::size_t off = sector(s) + 128 * e;
        // Only the leading bytes are compared and the first hit wins, so pass a full name that is
        // not the start of an earlier one.
        if (b.compare(off, want.size(), want) == 0) return off;
      }
    // Throwing fails the test at once, rather than letting a case damage some other place.
    throw std::runtime_error("no entry " + name);
  }
  // Sibling and child fields hold entry numbers, not offsets. An entry 256 bytes into the third
  // directory sector has number 2 * 4 + 2 = 10.
  std::uint32_t index_of(const std::string& name) const {
    const std::size_t off = dirent(name);
    // Entries are numbered along the directory chain.
    std::uint32_t n = 0;
    for (std::uint32_t s = u32(b, 0x30); s < 0xFFFFFFFA; s = u32(b, fat_entry(s)), n += 4)
      if (off >= sector(s) && off < sector(s) + 512) return n + static_cast<std::uint32_t>((off - sector(s)) / 128);
    throw std::runtime_error("no index");
  }
};

// A compound file whose root holds n empty streams, each the right sibling
// of the one before: a directory as deep as it is long.
std::string chained_directory(std::uint32_t n) {
  // The root counts as an entry and four fit in a sector: n = 100 gives 104 / 4 = 26 sectors.
  const std::uint32_t dir_sectors = (n + 1 + 3) / 4;
  // The FAT must also cover its own sectors. For n = 8191 there are 2048 directory sectors; 16 FAT
  // sectors cover just 2048, so 17 are needed.
  std::uint32_t fat_sectors = 1;
  while (fat_sectors * 128 < dir_sectors + fat_sectors) ++fat_sectors;
  std::string b(512 * (1 + fat_sectors + dir_sectors), '\0');
  b.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  // The 9 is the sector shift, 2^9 = 512 bytes, and the 6 gives mini sectors of 64 bytes.
  const char fixed[] = {0x3E, 0, 3, 0, '\xFE', '\xFF', 9, 0, 6, 0};
  b.replace(0x18, sizeof fixed, fixed, sizeof fixed);
  put32(b, 0x2C, fat_sectors);
  // FAT sectors are numbered from 0 and the directory follows them, so their count is also the
  // number of the first directory sector.
  put32(b, 0x30, fat_sectors);
  put32(b, 0x38, 4096);
  put32(b, 0x3C, 0xFFFFFFFE);
  put32(b, 0x44, 0xFFFFFFFE);
  // The header has room for 109 FAT sector numbers. The largest file built here, with 50000
  // streams, needs 99, so no further table is required.
  for (std::uint32_t i = 0; i < 109; ++i) put32(b, 0x4C + 4 * i, i < fat_sectors ? i : 0xFFFFFFFF);
  for (std::uint32_t i = 0; i < fat_sectors * 128; ++i) {
    std::uint32_t v = 0xFFFFFFFF;
    // FAT sectors are marked as such, directory sectors each point to the next with an end mark on
    // the last, and the rest stay free.
    if (i < fat_sectors) v = 0xFFFFFFFD;
    else if (i < fat_sectors + dir_sectors) v = i + 1 < fat_sectors + dir_sectors ? i + 1 : 0xFFFFFFFE;
    put32(b, 512 + 4 * i, v);
  }
  for (std::uint32_t e = 0; e <= n; ++e) {
    const std::size_t off = 512 * (1 + fat_sectors) + 128 * e;
    const std::string name = utf16le(e == 0 ? "Root Entry" : "s" + std::to_string(e));
    b.replace(off, name.size(), name);
    // The length is in bytes and includes the closing NUL: "s1" takes 4 + 2 = 6.
    b[off + 64] = static_cast<char>(name.size() + 2);
    b[off + 66] = e == 0 ? 5 : 2;
    put32(b, off + 68, 0xFFFFFFFF);
    // Stream e points to e + 1 and the last to nothing. The root has no sibling and reaches the
    // chain through its child field, set next.
    put32(b, off + 72, e == 0 || e == n ? 0xFFFFFFFF : e + 1);
    put32(b, off + 76, e == 0 && n > 0 ? 1 : 0xFFFFFFFF);
    // No start sector, and the size stays zero from the initial fill, so each stream is empty.
    put32(b, off + 116, 0xFFFFFFFE);
  }
  return b;
}

TEST(ReadMsg, DirectoryBounds) {
  const std::string small = chained_directory(100);
  const auto file = CompoundFile::open(small);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->children("").size(), 100u);
  // The last link of the chain is found, again without regard to case.
  EXPECT_EQ(file->lookup("/S100"), CompoundFile::Kind::Stream);

  // Beyond the bound the file is refused before the reader builds its tree.
  EXPECT_TRUE(CompoundFile::open(chained_directory(8191)));
  const std::string large = chained_directory(50000);
  // Started after the large file is built, so that only the refusal is timed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(CompoundFile::open(large));
  EXPECT_FALSE(is_outlook_message(large));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(ReadMsg, BrokenCompoundFilesEndQuickly) {
  const std::string big(20000, 'p');  // in regular sectors, not the mini stream
  // The name is short enough for the mini stream while the data is not, so the cases below can
  // damage either kind of chain.
  const std::string good = make_compound({{"__properties_version1.0", property_stream()},
                                          {a(0) + "__substg1.0_3707001F", utf16le("r.pdf")},
                                          {a(0) + "__substg1.0_37010102", "%PDF-" + big}});
  const std::string stream = "__substg1.0_37010102";
  const std::string storage = "__attach_version1.0_#00000000";
  struct Case {
    const char* what;
    // The fields hit in a directory entry are left sibling at 68, right sibling at 72, child at
    // 76, start sector at 116 and size at 120.
    std::function<void(Layout&)> damage;
  } cases[] = {
      {"sector chain in a loop",
       [&](Layout& l) {
         const std::uint32_t first = u32(l.b, l.dirent(stream) + 116);
         // The second sector's entry is pointed back at the first. The data spans 20005 bytes or
         // 40 sectors, so a second one exists.
         put32(l.b, l.fat_entry(u32(l.b, l.fat_entry(first))), first);
       }},
      {"FAT pointing past the end",
       [&](Layout& l) { put32(l.b, l.fat_entry(u32(l.b, l.dirent(stream) + 116)), 0x00FFFFF0); }},
      {"directory chain in a loop", [&](Layout& l) { put32(l.b, l.fat_entry(u32(l.b, 0x30)), u32(l.b, 0x30)); }},
      {"directory tree with a cycle", [&](Layout& l) { put32(l.b, l.dirent(storage) + 76, l.index_of(storage)); }},
      {"child pointing to the root", [&](Layout& l) { put32(l.b, l.dirent(stream) + 68, 0); }},
      // The reader kept entries hung beside the root without freeing them.
      {"root entry with a sibling", [&](Layout& l) { put32(l.b, l.dirent("Root Entry") + 72, l.index_of(storage)); }},
      {"mini stream chain in a loop",
       [&](Layout& l) {
         const std::uint32_t first = u32(l.b, l.dirent("__substg1.0_3707001F") + 116);
         // The entry points to itself, so the chain never leaves its first mini sector.
         put32(l.b, l.sector(u32(l.b, 0x3C)) + 4 * first, first);
       }},
      {"mini FAT pointing past the end",
       [&](Layout& l) {
         const std::uint32_t first = u32(l.b, l.dirent("__substg1.0_3707001F") + 116);
         put32(l.b, l.sector(u32(l.b, 0x3C)) + 4 * first, 0x00FFFFF0);
       }},
      {"huge declared stream size", [&](Layout& l) { put32(l.b, l.dirent(stream) + 120, 0xFFFFFFF0); }},
      {"huge sector shift", [&](Layout& l) { l.b[0x1E] = 40; }},
      {"huge FAT sector count", [&](Layout& l) { put32(l.b, 0x2C, 0x7FFFFFFF); }},
      {"cut in half", [&](Layout& l) { l.b.resize(l.b.size() / 2); }},
  };
  {
    // The undamaged file must give its attachment first; otherwise the checks below could pass on
    // a file that never worked.
    const auto r = read_msg(good);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->candidates.size(), 1u);
    EXPECT_EQ(r->candidates[0].bytes, "%PDF-" + big);
  }
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so no damage carries over to the next.
    std::string bytes = good;
    Layout l{bytes};
    c.damage(l);
    const auto start = std::chrono::steady_clock::now();
    const auto r = read_msg(bytes);
    (void)is_outlook_message(bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
    // Whatever is left must not pretend to be the attachment that was there.
    if (r) {
      // Refusing the file or losing the attachment is accepted; a candidate that remains must have
      // exactly the original bytes.
      for (const auto& cand : r->candidates) EXPECT_EQ(cand.bytes, "%PDF-" + big) << c.what;
    }
  }
}

}  // namespace
}  // namespace lr
