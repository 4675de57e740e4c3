// The signature test on Windows: the platform's Authenticode policy decides
// on trust, and the signing certificate's simple display name must be the
// publisher's.

#include <windows.h>
// After windows.h:
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include "app/sigcheck/sigcheck.h"

namespace lr {

namespace {

// WINTRUST_DATA in its current form, which ends with pSignatureSettings; the
// toolchain's headers stop one member short of it.
struct WintrustData {
  DWORD cbStruct;
  LPVOID pPolicyCallbackData;
  LPVOID pSIPClientData;
  DWORD dwUIChoice;
  DWORD fdwRevocationChecks;
  DWORD dwUnionChoice;
  WINTRUST_FILE_INFO* pFile;
  DWORD dwStateAction;
  HANDLE hWVTStateData;
  WCHAR* pwszURLReference;
  DWORD dwProvFlags;
  DWORD dwUIContext;
  void* pSignatureSettings;
};
static_assert(offsetof(WintrustData, dwUIContext) == offsetof(WINTRUST_DATA, dwUIContext));

// UTF-16 to UTF-8, an unpaired surrogate becoming U+FFFD.
std::string utf8(const wchar_t* s, std::size_t n) {
  std::string out;
  auto put = [&](char32_t c) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F)), out += char(0x80 | ((c >> 6) & 0x3F)),
          out += char(0x80 | (c & 0x3F));
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = static_cast<char16_t>(s[i]);
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      put(0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(s[i + 1]) - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      put(0xFFFD);
    } else {
      put(c);
    }
  }
  return out;
}

// The first signer's certificate name from the verification state; empty
// when any step yields nothing.
std::string signer_name(HANDLE state) {
  CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(state);
  if (!data) return {};
  CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(data, 0, FALSE, 0);
  if (!signer || signer->csCertChain == 0 || !signer->pasCertChain || !signer->pasCertChain[0].pCert) return {};
  wchar_t name[512] = {};
  DWORD n = CertGetNameStringW(signer->pasCertChain[0].pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
  if (n <= 1) return {};
  return utf8(name, n - 1);
}

}  // namespace

Expected<std::string> verify_update_signature(const std::filesystem::path& installer) {
  std::wstring path = installer.native();
  WINTRUST_FILE_INFO file = {};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WintrustData trust = {};
  trust.cbStruct = sizeof trust;
  trust.dwUIChoice = WTD_UI_NONE;
  trust.fdwRevocationChecks = WTD_REVOKE_NONE;
  trust.dwUnionChoice = WTD_CHOICE_FILE;
  trust.pFile = &file;
  trust.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;

  LONG status = WinVerifyTrust(nullptr, &action, &trust);
  std::string name;
  if (status == 0) name = signer_name(trust.hWVTStateData);
  trust.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &trust);

  if (status != 0) return fail(signature_invalid_message(static_cast<std::uint32_t>(status)));
  if (name != update_publisher()) return fail(wrong_publisher_message(update_publisher(), name));
  return name;
}

}  // namespace lr
