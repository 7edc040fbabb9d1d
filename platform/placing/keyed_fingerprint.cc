#include "platform/placing/keyed_fingerprint.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>
#endif

namespace kalvora::platform {
namespace {

constexpr std::uint64_t prime = (std::uint64_t{1} << 61) - 1;

// GCC's and Clang's 128-bit integer, on every 64-bit target Kalvora builds
// for; one multiplication instruction there.
__extension__ typedef unsigned __int128 product_type;

// `a` times `b`, both below the prime, modulo it: 2^61 is 1 there, so the
// product's bits above the 61st add to those below.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  const product_type product = static_cast<product_type>(a) * b;
  const std::uint64_t sum =
      (static_cast<std::uint64_t>(product) & prime) + static_cast<std::uint64_t>(product >> 61);
  return sum >= prime ? sum - prime : sum;
}

// One more coefficient, below 2^32, of the polynomial at `point`.
std::uint64_t folded_in(std::uint64_t folded, std::uint64_t coefficient, std::uint64_t point) {
  const std::uint64_t sum = times(folded, point) + coefficient;
  return sum >= prime ? sum - prime : sum;
}

void fill_randomly(void* data, std::size_t size) {
#ifdef _WIN32
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::system_error(EIO, std::generic_category(), "the system gives no random key");
#else
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "the system gives no random key");
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
#endif
}

}  // namespace

struct keyed_fingerprint::key {
  static constexpr std::size_t words = block_size / 8;
  std::array<std::uint64_t, words> nh;
  std::array<std::uint64_t, lanes> point;
};

keyed_fingerprint::keyed_fingerprint() {
  auto drawn = std::make_shared<key>();
  static_assert(sizeof(key) == sizeof(key::nh) + sizeof(key::point), "the key is drawn whole");
  fill_randomly(drawn.get(), sizeof(key));
  for (std::uint64_t& point : drawn->point) {
    point &= prime;
    if (point == prime) point = 0;
  }
  key_ = std::move(drawn);
}

keyed_fingerprint::keyed_fingerprint(std::shared_ptr<const key> key) : key_(std::move(key)) {}

keyed_fingerprint keyed_fingerprint::twin() const { return keyed_fingerprint(key_); }

void keyed_fingerprint::add(const char* data, std::size_t size) {
  if (size == 0) return;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  length_ += size;
  if (pending_size_ > 0) {
    const std::size_t taken = std::min(size, block_size - pending_size_);
    std::memcpy(pending_.data() + pending_size_, bytes, taken);
    pending_size_ += taken;
    bytes += taken;
    size -= taken;
    if (pending_size_ < block_size) return;
    folded_ = folded_with(folded_, pending_.data());
    pending_size_ = 0;
  }
  for (; size >= block_size; bytes += block_size, size -= block_size)
    folded_ = folded_with(folded_, bytes);
  if (size > 0) std::memcpy(pending_.data(), bytes, size);
  pending_size_ = size;
}

keyed_fingerprint::sums keyed_fingerprint::folded_with(const sums& folded,
                                                       const unsigned char* block) const {
  constexpr std::size_t half = key::words / 2;
  std::uint64_t word[key::words];
  std::memcpy(word, block, block_size);
  const key& k = *key_;
  // NH pairs each word of the first half with its twin in the second; four
  // sums side by side, as the processor multiplies while it adds.
  const auto term = [&](std::size_t index) {
    return static_cast<product_type>(word[index] + k.nh[index]) *
           (word[index + half] + k.nh[index + half]);
  };
  product_type first = 0, second = 0, third = 0, fourth = 0;
  for (std::size_t index = 0; index < half; index += 4) {
    first += term(index);
    second += term(index + 1);
    third += term(index + 2);
    fourth += term(index + 3);
  }
  const product_type total = first + second + third + fourth;
  // The sum in quarters, for a larger piece would not fit below the prime.
  const std::uint64_t quarters[] = {
      static_cast<std::uint64_t>(total) & 0xFFFFFFFF, static_cast<std::uint64_t>(total) >> 32,
      static_cast<std::uint64_t>(total >> 64) & 0xFFFFFFFF,
      static_cast<std::uint64_t>(total >> 96)};
  sums next = folded;
  for (std::size_t lane = 0; lane < lanes; ++lane)
    for (const std::uint64_t quarter : quarters)
      next[lane] = folded_in(next[lane], quarter, k.point[lane]);
  return next;
}

keyed_fingerprint::sums keyed_fingerprint::value() const {
  sums folded = folded_;
  if (pending_size_ > 0) {
    std::array<unsigned char, block_size> last{};
    std::memcpy(last.data(), pending_.data(), pending_size_);
    folded = folded_with(folded, last.data());
  }
  return folded;
}

bool keyed_fingerprint::same_bytes(const keyed_fingerprint& other) const {
  assert(key_ == other.key_);
  // The lengths first: a run and the same run with zeros after it are equal
  // once padded to whole blocks.
  return length_ == other.length_ && value() == other.value();
}

}  // namespace kalvora::platform
