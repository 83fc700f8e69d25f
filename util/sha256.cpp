#include "util/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstdio>

namespace gleaner {

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
};

namespace {
// libcrypto fails these only when out of memory or misconfigured; a digest
// that silently went wrong would make a clean copy look damaged, or worse.
void Check(int ok, const char* what) {
  if (ok == 1) return;
  std::fprintf(stderr, "gleaner: SHA-256 %s failed\n", what);
  std::abort();
}
}  // namespace

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
  ctx_->ctx = EVP_MD_CTX_new();
  if (!ctx_->ctx) Check(0, "context");
  Reset();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_->ctx); }

void Sha256::Reset() { Check(EVP_DigestInit_ex(ctx_->ctx, EVP_sha256(), nullptr), "init"); }

void Sha256::Update(const void* data, std::size_t len) {
  if (len > 0) Check(EVP_DigestUpdate(ctx_->ctx, data, len), "update");
}

void Sha256::UpdateZeroes(int64_t n) {
  static const uint8_t zeroes[65536] = {};
  while (n > 0) {
    const std::size_t take = n < 65536 ? static_cast<std::size_t>(n) : 65536;
    Update(zeroes, take);
    n -= static_cast<int64_t>(take);
  }
}

std::array<uint8_t, 32> Sha256::Final() {
  std::array<uint8_t, 32> out{};
  unsigned int len = 0;
  Check(EVP_DigestFinal_ex(ctx_->ctx, out.data(), &len), "final");
  Reset();
  return out;
}

std::string Sha256::HexFinal() {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : Final()) {
    s += hex[b >> 4];
    s += hex[b & 15];
  }
  return s;
}

}  // namespace gleaner
