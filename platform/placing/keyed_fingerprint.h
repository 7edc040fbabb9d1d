// A short fingerprint of a run of bytes under a key drawn afresh, so that
// the part of a file that was compared with a download can later be told
// from any other bytes without being kept.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kalvora::platform {

// Another program that writes into a file while Kalvora compares it can't
// see the key, which lives in this process only; whatever it writes, two
// equally long runs of bytes that differ anywhere give one fingerprint by a
// chance below 2^-63 up to 4 GiB, and below 2^-55 up to 1 TiB.
//
// A universal hash, not SHA-256, since every file left unchanged by a run
// passes through it: each block of 512 bytes gives an NH sum (UMAC's, here
// of 64-bit words, which for two different blocks is equal under at most
// 2^-64 of the keys), and the sums, in 32-bit quarters, are folded by two
// polynomials over the prime 2^61-1 at independent random points, which two
// different sequences of n quarters share at no more than n points each.
// It costs about a seventh of SHA-256's time.
class keyed_fingerprint {
 public:
  // Draws a fresh key from the system's source of randomness. Throws
  // std::system_error when the system gives none.
  keyed_fingerprint();

  // A fingerprint of no bytes yet under the same key, for the bytes that
  // are to be shown to be these.
  keyed_fingerprint twin() const;

  void add(const char* data, std::size_t size);

  // Whether `other`, a twin of this one, took the same bytes: as many, and
  // the same but for the chance above.
  bool same_bytes(const keyed_fingerprint& other) const;

 private:
  static constexpr std::size_t block_size = 512;
  static constexpr std::size_t lanes = 2;
  struct key;
  using sums = std::array<std::uint64_t, lanes>;

  explicit keyed_fingerprint(std::shared_ptr<const key> key);
  // The folded sums after `block`, a whole block, from `folded`.
  sums folded_with(const sums& folded, const unsigned char* block) const;
  // The folded sums of everything added so far, the last block padded
  // with zeros.
  sums value() const;

  std::shared_ptr<const key> key_;
  sums folded_{};
  std::uint64_t length_ = 0;
  // The start of a block, until the rest of it comes.
  std::array<unsigned char, block_size> pending_{};
  std::size_t pending_size_ = 0;
};

}  // namespace kalvora::platform
