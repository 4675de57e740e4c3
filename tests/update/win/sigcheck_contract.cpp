// The contract test of the Windows signature check, run under wine:
//   sigcheck_contract.exe FIXTURE_DIR CA_PEM
// trusts the test authority in the machine's root store, then checks every
// fixture installer against the answer the shared table gives.

#include <windows.h>
// After windows.h:
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/sigcheck/sigcheck.h"
#include "tests/update/contract_cases.h"

namespace {

bool trust_test_authority(const char* pem_path) {
  std::ifstream in(pem_path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string pem = s.str();
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return false;
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()), &size,
                            nullptr, nullptr))
    return false;
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) return false;
  BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size,
                                             CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  return ok;
}

// wine's trust verification does not hold Authenticode chains to the root
// store nor the signing certificate to its usage (a signature from an unknown
// authority, or by a server certificate, passes), so those two answers are
// the platform's alone and cannot be shown there.
bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sigcheck_contract FIXTURE_DIR CA_PEM\n");
    return 2;
  }
  if (!trust_test_authority(argv[2])) {
    std::fprintf(stderr, "could not trust the test authority\n");
    return 2;
  }
  std::string dir = argv[1];
  int failures = 0;
  for (const auto& c : lr::test::signature_cases(lr::update_publisher())) {
    auto r = lr::verify_update_signature(std::filesystem::path(dir + "/" + c.file));
    std::string got = r ? "" : r.error();
    bool pass = got == c.error && (!r || *r == lr::update_publisher());
    if (!pass && r && under_wine() &&
        (c.error == lr::signature_invalid_message(lr::trust_status::kUntrustedRoot) ||
         c.error == lr::signature_invalid_message(lr::trust_status::kWrongUsage))) {
      std::printf("skip %s: wine does not test chain trust and usage\n", c.file);
      continue;
    }
    std::printf("%s %s\n  got:  %s\n  want: %s\n", pass ? "ok  " : "FAIL", c.file,
                got.empty() ? "(accepted)" : got.c_str(), c.error.empty() ? "(accepted)" : c.error.c_str());
    failures += !pass;
  }
  // Many checks in a row leave no verification state behind.
  for (int i = 0; i < 50; ++i)
    if (!lr::verify_update_signature(std::filesystem::path(dir + "/good.exe"))) {
      std::printf("FAIL repeated check %d\n", i);
      ++failures;
      break;
    }
  return failures == 0 ? 0 : 1;
}
