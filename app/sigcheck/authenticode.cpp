// Our own Authenticode verifier for PE files, on OpenSSL: the image digest
// over the signed ranges, the SpcIndirectDataContent that carries it, the
// signer's signature over it, the chain to the given anchors, the signing
// certificate's usage and its simple display name. Windows builds ask the
// platform instead (win/).

#include <cstring>
#include <memory>
#include <optional>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "app/sigcheck/anchors.h"
#include "app/sigcheck/sigcheck.h"
#include "core/sys/files.h"

namespace lr {

namespace {

namespace ts = trust_status;

template <class T, void (*F)(T*)>
struct Free {
  void operator()(T* p) const { F(p); }
};
template <class T, void (*F)(T*)>
using Ptr = std::unique_ptr<T, Free<T, F>>;

void free_type_stack(ASN1_SEQUENCE_ANY* s) { sk_ASN1_TYPE_pop_free(s, ASN1_TYPE_free); }
void free_bio_chain(BIO* b) { BIO_free_all(b); }

std::uint32_t u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t u32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Where the PE header keeps the two fields the digest leaves out, and where
// the certificate table lies.
struct PeLayout {
  std::size_t checksum = 0;  // offset of the 4-byte checksum
  std::size_t cert_dir = 0;  // offset of the 8-byte certificate table entry
  std::size_t cert_offset = 0, cert_size = 0;
};

std::optional<PeLayout> pe_layout(const unsigned char* d, std::size_t n) {
  if (n < 64 || d[0] != 'M' || d[1] != 'Z') return std::nullopt;
  std::size_t pe = u32(d + 0x3C);
  if (pe > n || n - pe < 24 || std::memcmp(d + pe, "PE\0\0", 4) != 0) return std::nullopt;
  std::size_t opt = pe + 24;
  std::size_t opt_size = u16(d + pe + 20);
  if (opt_size > n - opt || opt_size < 2) return std::nullopt;
  std::uint32_t magic = u16(d + opt);
  std::size_t count_at, dirs;
  if (magic == 0x10B) {
    count_at = 92, dirs = 96;
  } else if (magic == 0x20B) {
    count_at = 108, dirs = 112;
  } else {
    return std::nullopt;
  }
  if (opt_size < dirs + 5 * 8 || u32(d + opt + count_at) < 5) return std::nullopt;
  PeLayout l;
  l.checksum = opt + 64;
  l.cert_dir = opt + dirs + 4 * 8;
  l.cert_offset = u32(d + l.cert_dir);
  l.cert_size = u32(d + l.cert_dir + 4);
  return l;
}

// The simple display name as the platform gives it: the subject's common
// name, else its organisational unit, its organisation, its e-mail address.
std::string simple_display_name(X509* cert) {
  X509_NAME* subject = X509_get_subject_name(cert);
  for (int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    int i = X509_NAME_get_index_by_NID(subject, nid, -1);
    if (i < 0) continue;
    ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, s);
    if (len < 0) continue;
    std::string name(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(len));
    OPENSSL_free(utf8);
    return name;
  }
  return {};
}

Ptr<X509_STORE, X509_STORE_free> anchor_store(std::string_view pem) {
  Ptr<X509_STORE, X509_STORE_free> store(X509_STORE_new());
  Ptr<BIO, free_bio_chain> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!store || !bio) return nullptr;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store.get(), cert);
    X509_free(cert);
  }
  return store;
}

std::uint32_t chain_status(int err) {
  switch (err) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return ts::kUntrustedRoot;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID: return ts::kExpired;
    case X509_V_ERR_INVALID_PURPOSE: return ts::kWrongUsage;
    default: return ts::kChaining;
  }
}

// Code signing must be among the signing certificate's usages; a certificate
// that names no extended usage is good for all of them.
bool code_signing_allowed(X509* cert) {
  std::uint32_t flags = X509_get_extension_flags(cert);
  if ((flags & EXFLAG_XKUSAGE) && !(X509_get_extended_key_usage(cert) & XKU_CODE_SIGN)) return false;
  if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(cert) & KU_DIGITAL_SIGNATURE)) return false;
  return true;
}

// Length of a DER header (tag and length) at p, or 0 when malformed.
std::size_t der_header_length(const unsigned char* p, long len) {
  long content = 0;
  int tag = 0, cls = 0;
  const unsigned char* q = p;
  int r = ASN1_get_object(&q, &content, &tag, &cls, len);
  if (r & 0x80) return 0;
  return static_cast<std::size_t>(q - p);
}

// The outcome of the platform-independent part: a status, and the signing
// certificate's name when the status is 0.
std::uint32_t verify(const MappedFile& file, std::string_view trust_pem, std::string& signer_name) {
  if (!file.ok()) return ts::kFileError;
  const unsigned char* d = file.data();
  std::size_t n = file.size();
  auto layout = pe_layout(d, n);
  if (!layout) return ts::kSubjectFormUnknown;
  const PeLayout& l = *layout;
  if (l.cert_offset == 0 || l.cert_size == 0) return ts::kNoSignature;
  // The table must close the file: bytes after it would go unsigned.
  if (l.cert_offset > n || l.cert_size != n - l.cert_offset || l.cert_offset < l.cert_dir + 8 || l.cert_size < 8)
    return ts::kBadDigest;
  const unsigned char* entry = d + l.cert_offset;
  std::size_t entry_len = u32(entry);
  if (entry_len < 8 || entry_len > l.cert_size || u16(entry + 4) != 0x0200 || u16(entry + 6) != 2)
    return ts::kNoSignature;

  const unsigned char* p = entry + 8;
  Ptr<PKCS7, PKCS7_free> p7(d2i_PKCS7(nullptr, &p, static_cast<long>(entry_len - 8)));
  if (!p7 || !PKCS7_type_is_signed(p7.get())) return ts::kNoSignature;
  PKCS7* inner = p7->d.sign->contents;
  if (!inner || OBJ_obj2nid(inner->type) == NID_pkcs7_data) return ts::kNoSignature;
  Ptr<ASN1_OBJECT, ASN1_OBJECT_free> spc_indirect(OBJ_txt2obj("1.3.6.1.4.1.311.2.1.4", 1));
  Ptr<ASN1_OBJECT, ASN1_OBJECT_free> spc_pe_image(OBJ_txt2obj("1.3.6.1.4.1.311.2.1.15", 1));
  if (OBJ_cmp(inner->type, spc_indirect.get()) != 0 || !inner->d.other || inner->d.other->type != V_ASN1_SEQUENCE)
    return ts::kNoSignature;
  const ASN1_STRING* spc = inner->d.other->value.sequence;
  const unsigned char* spc_der = spc->data;
  long spc_len = spc->length;

  // SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
  //                                       messageDigest DigestInfo }
  p = spc_der;
  Ptr<ASN1_SEQUENCE_ANY, free_type_stack> fields(d2i_ASN1_SEQUENCE_ANY(nullptr, &p, spc_len));
  if (!fields || sk_ASN1_TYPE_num(fields.get()) != 2) return ts::kNoSignature;
  ASN1_TYPE* data_field = sk_ASN1_TYPE_value(fields.get(), 0);
  ASN1_TYPE* digest_field = sk_ASN1_TYPE_value(fields.get(), 1);
  if (data_field->type != V_ASN1_SEQUENCE || digest_field->type != V_ASN1_SEQUENCE) return ts::kNoSignature;
  p = data_field->value.sequence->data;
  Ptr<ASN1_SEQUENCE_ANY, free_type_stack> data_parts(
      d2i_ASN1_SEQUENCE_ANY(nullptr, &p, data_field->value.sequence->length));
  if (!data_parts || sk_ASN1_TYPE_num(data_parts.get()) < 1) return ts::kNoSignature;
  ASN1_TYPE* data_type = sk_ASN1_TYPE_value(data_parts.get(), 0);
  if (data_type->type != V_ASN1_OBJECT || OBJ_cmp(data_type->value.object, spc_pe_image.get()))
    return ts::kSubjectFormUnknown;
  p = digest_field->value.sequence->data;
  Ptr<X509_SIG, X509_SIG_free> digest_info(d2i_X509_SIG(nullptr, &p, digest_field->value.sequence->length));
  if (!digest_info) return ts::kNoSignature;
  const X509_ALGOR* alg = nullptr;
  const ASN1_OCTET_STRING* expected = nullptr;
  X509_SIG_get0(digest_info.get(), &alg, &expected);
  const EVP_MD* md = EVP_get_digestbyobj(alg->algorithm);
  if (!md) return ts::kBadDigest;

  // The image digest: everything up to the certificate table but the
  // checksum and the table's directory entry.
  Ptr<EVP_MD_CTX, EVP_MD_CTX_free> mdc(EVP_MD_CTX_new());
  unsigned char got[EVP_MAX_MD_SIZE];
  unsigned got_len = 0;
  if (!mdc || !EVP_DigestInit_ex(mdc.get(), md, nullptr) || !EVP_DigestUpdate(mdc.get(), d, l.checksum) ||
      !EVP_DigestUpdate(mdc.get(), d + l.checksum + 4, l.cert_dir - l.checksum - 4) ||
      !EVP_DigestUpdate(mdc.get(), d + l.cert_dir + 8, l.cert_offset - l.cert_dir - 8) ||
      !EVP_DigestFinal_ex(mdc.get(), got, &got_len))
    return ts::kBadDigest;
  if (static_cast<int>(got_len) != ASN1_STRING_length(expected) ||
      std::memcmp(got, ASN1_STRING_get0_data(expected), got_len) != 0)
    return ts::kBadDigest;

  // The signer's signature over the content of SpcIndirectDataContent.
  STACK_OF(PKCS7_SIGNER_INFO)* infos = PKCS7_get_signer_info(p7.get());
  if (!infos || sk_PKCS7_SIGNER_INFO_num(infos) != 1) return ts::kNoSignature;
  PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(infos, 0);
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7.get(), nullptr, 0);
  if (!signers) return ts::kNoSignature;
  X509* leaf = sk_X509_value(signers, 0);
  sk_X509_free(signers);
  if (!leaf) return ts::kNoSignature;
  ASN1_TYPE* content_type = PKCS7_get_signed_attribute(si, NID_pkcs9_contentType);
  if (!content_type || content_type->type != V_ASN1_OBJECT ||
      OBJ_cmp(content_type->value.object, spc_indirect.get()) != 0)
    return ts::kBadSignature;
  std::size_t header = der_header_length(spc_der, spc_len);
  if (header == 0) return ts::kNoSignature;
  const EVP_MD* si_md = EVP_get_digestbyobj(si->digest_alg->algorithm);
  if (!si_md) return ts::kBadSignature;
  BIO* md_bio = BIO_new(BIO_f_md());
  BIO* mem = BIO_new_mem_buf(spc_der + header, static_cast<int>(spc_len - header));
  if (!md_bio || !mem) {
    BIO_free(md_bio);
    BIO_free(mem);
    return ts::kBadSignature;
  }
  Ptr<BIO, free_bio_chain> chain(BIO_push(md_bio, mem));
  BIO_set_md(md_bio, si_md);
  char sink[4096];
  while (BIO_read(chain.get(), sink, sizeof sink) > 0) {
  }
  if (PKCS7_signatureVerify(chain.get(), p7.get(), si, leaf) != 1) return ts::kBadSignature;

  // The chain to the anchors, with the certificates the signature carries.
  auto store = anchor_store(trust_pem);
  Ptr<X509_STORE_CTX, X509_STORE_CTX_free> ctx(X509_STORE_CTX_new());
  if (!store || !ctx || !X509_STORE_CTX_init(ctx.get(), store.get(), leaf, p7->d.sign->cert)) return ts::kChaining;
  if (X509_verify_cert(ctx.get()) != 1) return chain_status(X509_STORE_CTX_get_error(ctx.get()));
  if (!code_signing_allowed(leaf)) return ts::kWrongUsage;

  signer_name = simple_display_name(leaf);
  return 0;
}

}  // namespace

Expected<std::string> verify_authenticode(const std::filesystem::path& file, std::string_view trust_pem,
                                          std::string_view publisher) {
  std::string name;
  std::uint32_t status = 0;
  {
    MappedFile mapped(file);
    status = verify(mapped, trust_pem, name);
  }
  if (status != 0) return fail(signature_invalid_message(status));
  if (name != publisher) return fail(wrong_publisher_message(publisher, name));
  return name;
}

Expected<std::string> verify_update_signature(const std::filesystem::path& installer) {
  return verify_authenticode(installer, update_trust_anchors(), update_publisher());
}

}  // namespace lr
