/*
 * Joins object bodies, a header and trailer keys into a PDF with a classic cross-reference table
 * whose offsets are taken while the bytes are joined. Tests start from minimal(), change or append
 * objects and the public strings, then call build(), which leaves the builder unchanged. Bodies go
 * in as given, so a test can also write broken PDFs.
 */
#pragma once
// Writes small PDFs byte by byte, so that the reading is not only checked
// against files that qpdf itself produced. Object n is objects[n - 1].

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifndef POINTERHOLDER_TRANSITION
// Has to be set before the qpdf headers, which read it; a value given by the build stays.
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

namespace lr::test {

struct PdfBuilder {
  std::string header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::string> objects;
  // build() writes /Size itself, so only the other trailer keys belong here.
  std::string trailer = "/Root 1 0 R /ID [<00112233445566778899AABBCCDDEEFF><00112233445566778899AABBCCDDEEFF>]";
  std::string after_eof = "\n";

  // A catalog with one empty page as objects 1 to 3.
  static PdfBuilder minimal(std::string catalog_extra = "") {
    PdfBuilder b;
    b.add("<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>");
    b.add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    return b;
  }

  // The returned number is the vector's new size: 4 for the first object after minimal().
  int add(std::string body) {
    objects.push_back(std::move(body));
    return static_cast<int>(objects.size());
  }
  // n counts from 1; at() throws for a number not yet added, 0 included.
  void set(int n, std::string body) { objects.at(n - 1) = std::move(body); }

  // /Length counts data as given, so filtered data must come in already encoded.
  static std::string stream(std::string_view dict, std::string_view data) {
    return "<< " + std::string(dict) + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) +
           "\nendstream";
  }
  static std::string ref(int n) { return std::to_string(n) + " 0 R"; }
  // data as a /FlateDecode stream stores it.
  static std::string deflated(std::string_view data) {
    std::string out;
    Pl_String sink("deflated", nullptr, out);
    Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
    // Flushes the rest of the deflate stream into out, which would be cut short without it.
    flate.finish();
    return out;
  }

  std::string build() const {
    std::string out = header;
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    // Entry 0 heads the free list and is counted too, so three objects give "0 4".
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
      char line[24];
      // Readers find entries by position, so each must take 20 bytes: 10 + 1 + 5 + 1 + 1 + 1 + 1.
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " " + trailer + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF" + after_eof;
    return out;
  }
};

// An XMP packet around the given rdf:Description content.
inline std::string xmp_packet(std::string_view description_attrs, std::string_view body = "") {
  return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
         "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
         "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
         "xmlns:fx=\"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#\" " +
         std::string(description_attrs) + ">" + std::string(body) +
         "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

}  // namespace lr::test
