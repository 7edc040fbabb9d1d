#include "download/fetch/sha256_digest.h"

#include <stdexcept>

#ifdef _WIN32
#include <QCryptographicHash>
#else
#include <openssl/evp.h>
#endif

namespace kalvora {

#ifdef _WIN32
// The Windows build has no OpenSSL; Qt's own SHA-256 is correct but slow.
struct sha256_digest::state {
  QCryptographicHash hash{QCryptographicHash::Sha256};
};

sha256_digest::sha256_digest() : state_(std::make_unique<state>()) {}

void sha256_digest::add(std::string_view bytes) {
  state_->hash.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string sha256_digest::hex() { return state_->hash.result().toHex().toStdString(); }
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
    throw std::runtime_error("the SHA-256 of the download can't be computed");
}

void sha256_digest::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
    throw std::runtime_error("the SHA-256 of the download can't be computed");
}

std::string sha256_digest::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->context.get(), digest, &size) != 1)
    throw std::runtime_error("the SHA-256 of the download can't be computed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int index = 0; index < size; ++index) {
    text += digits[digest[index] >> 4];
    text += digits[digest[index] & 0xF];
  }
  return text;
}
#endif

sha256_digest::~sha256_digest() = default;

}  // namespace kalvora
