#pragma once
// Test material for the update side, made at run time: a minimal PE image,
// a test certificate authority with a server and signing certificates
// (openssl), and installers signed with osslsigncode.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace lr::test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline void run(const std::string& cmd) {
  if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + cmd);
}

// A PE32+ console image with one code section of `payload` bytes.
inline std::string make_pe(std::size_t payload) {
  auto put16 = [](std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = char(v & 0xFF), s[at + 1] = char(v >> 8);
  };
  auto put32 = [&](std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v & 0xFFFF), put16(s, at + 2, v >> 16);
  };
  std::size_t raw = ((payload + 1 + 0x1FF) / 0x200) * 0x200;
  std::string f(0x200 + raw, '\0');
  f[0] = 'M', f[1] = 'Z';
  put32(f, 0x3C, 0x80);
  f.replace(0x80, 4, std::string("PE\0\0", 4));
  std::size_t coff = 0x84, opt = 0x98, sec = opt + 240;
  put16(f, coff, 0x8664);
  put16(f, coff + 2, 1);
  put16(f, coff + 16, 240);
  put16(f, coff + 18, 0x22);
  put16(f, opt, 0x20B);
  put32(f, opt + 4, static_cast<std::uint32_t>(raw));
  put32(f, opt + 16, 0x1000);
  put32(f, opt + 20, 0x1000);
  put32(f, opt + 24, 0x40000000);
  put32(f, opt + 28, 0x1);  // image base 0x140000000
  put32(f, opt + 32, 0x1000);
  put32(f, opt + 36, 0x200);
  put16(f, opt + 40, 6);
  put16(f, opt + 48, 6);
  std::size_t vsize = ((raw + 0xFFF) / 0x1000) * 0x1000;
  put32(f, opt + 56, static_cast<std::uint32_t>(0x1000 + vsize));
  put32(f, opt + 60, 0x200);
  put16(f, opt + 68, 3);
  put16(f, opt + 70, 0x8160);
  put32(f, opt + 72, 0x100000);
  put32(f, opt + 80, 0x1000);
  put32(f, opt + 88, 0x100000);
  put32(f, opt + 96, 0x1000);
  put32(f, opt + 108, 16);
  f.replace(sec, 5, ".text");
  put32(f, sec + 8, static_cast<std::uint32_t>(payload + 1));
  put32(f, sec + 12, 0x1000);
  put32(f, sec + 16, static_cast<std::uint32_t>(raw));
  put32(f, sec + 20, 0x200);
  put32(f, sec + 36, 0x60000020);
  f[0x200] = char(0xC3);  // ret
  for (std::size_t i = 1; i <= payload; ++i) f[0x200 + i] = char((i * 131) & 0xFF);
  return f;
}

// A test authority and its certificates in `dir`:
//   ca.pem/ca.key          the trusted test CA
//   server.pem/server.key  for 127.0.0.1, issued by the CA
//   good.*                 code signing, CN = publisher, issued by the CA
//   other.*                code signing, CN "Fremde Software AG", issued by the CA
//   tls.*                  CN = publisher but server use only, issued by the CA
//   rogue-ca.*, rogue.*    CN = publisher, issued by an authority nobody trusts
struct TestPki {
  std::filesystem::path dir;
  std::string publisher;

  TestPki(std::filesystem::path d, std::string pub) : dir(std::move(d)), publisher(std::move(pub)) {
    std::filesystem::create_directories(dir);
    auto p = [&](const char* n) { return (dir / n).string(); };
    spit(dir / "ext.cnf",
         "[ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
         "[server]\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"
         "[sign]\nextendedKeyUsage=codeSigning\nkeyUsage=critical,digitalSignature\n"
         "[tls]\nextendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n");
    auto ca = [&](const std::string& name, const std::string& cn) {
      run("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " + p("") + name + ".key -out " + p("") + name +
          ".pem -subj '/CN=" + cn +
          "' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
    };
    auto leaf = [&](const std::string& name, const std::string& cn, const std::string& issuer, const std::string& ext) {
      run("openssl req -newkey rsa:2048 -nodes -keyout " + p("") + name + ".key -out " + p("") + name +
          ".csr -subj '/CN=" + cn + "'");
      run("openssl x509 -req -days 30 -in " + p("") + name + ".csr -CA " + p("") + issuer + ".pem -CAkey " + p("") +
          issuer + ".key -set_serial " + std::to_string(rand_serial()) + " -extfile " + p("ext.cnf") + " -extensions " +
          ext + " -out " + p("") + name + ".pem");
    };
    ca("ca", "LORVA Test CA");
    ca("rogue-ca", "Rogue Test CA");
    leaf("server", "127.0.0.1", "ca", "server");
    leaf("good", publisher, "ca", "sign");
    leaf("other", "Fremde Software AG", "ca", "sign");
    leaf("tls", publisher, "ca", "tls");
    leaf("rogue", publisher, "rogue-ca", "sign");
  }

  static unsigned rand_serial() {
    static unsigned n = static_cast<unsigned>(::getpid()) * 1000;
    return ++n;
  }

  std::string ca_pem() const { return slurp(dir / "ca.pem"); }

  // Signs `in` with the signer's certificate into `out` (SHA-256).
  void sign(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& signer) const {
    std::filesystem::remove(out);
    run("osslsigncode sign -h sha256 -certs " + (dir / (signer + ".pem")).string() + " -key " +
        (dir / (signer + ".key")).string() + " -n LORVA -in " + in.string() + " -out " + out.string());
  }
};

}  // namespace lr::test
