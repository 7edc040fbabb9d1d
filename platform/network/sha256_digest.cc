#include "platform/network/sha256_digest.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace kalvora::platform {
namespace {

[[noreturn]] void fail() {
  throw std::runtime_error("the SHA-256 of the download can't be computed");
}

std::string hex_of(const unsigned char* digest, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (std::size_t index = 0; index < size; ++index) {
    text += digits[digest[index] >> 4];
    text += digits[digest[index] & 0xF];
  }
  return text;
}

#ifdef _WIN32
constexpr ULONG sha256_size = 32;

struct algorithm_closer {
  void operator()(void* algorithm) const {
    BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(algorithm), 0);
  }
};
struct hash_destroyer {
  void operator()(void* hash) const { BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(hash)); }
};
#endif

}  // namespace

#ifdef _WIN32
// Windows' own CNG uses the processor's SHA instructions where it has them
// and needs nothing shipped beside the program.
struct sha256_digest::state {
  std::unique_ptr<void, algorithm_closer> algorithm;
  std::unique_ptr<void, hash_destroyer> hash;
};

sha256_digest::sha256_digest() : state_(std::make_unique<state>()) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
    fail();
  state_->algorithm.reset(algorithm);
  // Since Windows 7 CNG keeps the hash object itself when given no buffer.
  BCRYPT_HASH_HANDLE hash = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0))) fail();
  state_->hash.reset(hash);
}

void sha256_digest::add(std::string_view bytes) {
  // BCryptHashData counts in ULONG, 32 bits on Windows.
  constexpr std::size_t largest_piece = 1u << 30;
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), largest_piece);
    // CNG's signature lacks the const; it only reads the bytes.
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash.get(), data, static_cast<ULONG>(piece), 0)))
      fail();
    bytes.remove_prefix(piece);
  }
}

std::string sha256_digest::hex() {
  unsigned char digest[sha256_size];
  if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash.get(), digest, sha256_size, 0))) fail();
  return hex_of(digest, sha256_size);
}
#else
// OpenSSL uses the processor's SHA instructions where it has them; Qt 6.4's
// own SHA-256 took about twenty times as long, longer than the transfer of
// a large pinned installer itself.
struct sha256_digest::state {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free};
};

sha256_digest::sha256_digest() : state_(std::make_unique<state>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) != 1)
    fail();
}

void sha256_digest::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1) fail();
}

std::string sha256_digest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest, &size) != 1) fail();
  return hex_of(digest, size);
}
#endif

sha256_digest::~sha256_digest() = default;

}  // namespace kalvora::platform
