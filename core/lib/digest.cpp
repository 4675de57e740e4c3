#include "core/lib/digest.h"

#include <nettle/sha2.h>

#include <cstdint>

#include "core/lib/text.h"

namespace lr {

// Nettle's SHA-256 needs no set-up: OpenSSL 3 first fetches the algorithm
// from its provider, which cost a check of one small invoice more than a
// millisecond before its schema check could start.

namespace {

std::string to_hex(const std::uint8_t* md, unsigned len) {
  return hex_text(std::string_view(reinterpret_cast<const char*>(md), len));
}

const std::uint8_t* data_of(std::string_view bytes) { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  sha256_ctx state;
  sha256_init(&state);
  sha256_update(&state, bytes.size(), data_of(bytes));
  std::uint8_t md[SHA256_DIGEST_SIZE];
  sha256_digest(&state, sizeof md, md);
  return to_hex(md, sizeof md);
}

struct Sha256::Ctx {
  sha256_ctx state;
};

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) { sha256_init(&ctx_->state); }
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { sha256_update(&ctx_->state, bytes.size(), data_of(bytes)); }

std::string Sha256::hex() {
  std::uint8_t md[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx_->state, sizeof md, md);
  return to_hex(md, sizeof md);
}

}  // namespace lr
