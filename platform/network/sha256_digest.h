// The SHA-256 of a stream of bytes, computed as they pass.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace kalvora::platform {

class sha256_digest {
 public:
  // Throws std::runtime_error when the hash can't be set up.
  sha256_digest();
  ~sha256_digest();
  sha256_digest(const sha256_digest&) = delete;
  sha256_digest& operator=(const sha256_digest&) = delete;

  // Throws std::runtime_error when the hash can't take the bytes.
  void add(std::string_view bytes);

  // The digest of everything added, as 64 lower-case hexadecimal digits;
  // call once, after the last add.
  std::string hex();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace kalvora::platform
