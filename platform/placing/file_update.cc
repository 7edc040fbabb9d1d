#include "platform/placing/file_update.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/files/what_stands.h"

namespace kalvora::platform {
namespace {

// The equal part goes from the file in place to the staged file this much
// at a time.
constexpr std::size_t copied_block_size = 256 * 1024;

// The file in place where the new bytes can be held against it: a file that
// opens for reading with other programs' writing kept out and, where the
// size is known, has that size. Anything else, a read that fails and a file
// that another program holds open for writing included, means writing the
// whole file anew. A link in the place is never compared through: its target
// may lie anywhere, and the new file takes the link's place, not the target's.
std::unique_ptr<read_only_file> comparable(const std::filesystem::path& target,
                                           std::optional<std::uint64_t> size,
                                           const system_calls& system) {
  std::error_code unknown;
  if (what_stands_at(target, unknown).kind != standing_kind::file) return nullptr;
  try {
    auto earlier = system.open_compared(target);
    if (size && earlier->size() != *size) return nullptr;
    return earlier;
  } catch (const std::filesystem::filesystem_error&) {
    return nullptr;
  }
}

}  // namespace

file_update::file_update(std::filesystem::path target, std::filesystem::path temporary_folder,
                         std::optional<std::uint64_t> size, const system_calls& system,
                         std::function<void()> before_staging, equal_part equal)
    : target_(std::move(target)),
      temporary_folder_(std::move(temporary_folder)),
      system_(system),
      before_staging_(std::move(before_staging)),
      equal_(equal),
      earlier_(comparable(target_, size, system_)) {
  if (!earlier_) {
    stage();
    return;
  }
  if (equal_ == equal_part::copied) matched_fingerprint_.emplace();
}

void file_update::write(const char* data, std::size_t size) {
  if (!staged_ && !matches(data, size)) stage();
  if (staged_) staged_->write(data, size);
}

bool file_update::unchanged() {
  if (staged_) return false;
  // A block compared early may have been written since: the file in place
  // is the new one only where no other program could write it meanwhile.
  if (matched_ == earlier_->size() && earlier_->kept_from_writers()) {
    // Let go of the file, which the caller may mark, and which a program
    // of the user's may want to replace.
    earlier_.reset();
    return true;
  }
  // The file in place is longer than what came, or may have been written
  // while it was compared: the bytes are written anew, shown to be those
  // that came.
  stage();
  return false;
}

bool file_update::matches(const char* data, std::size_t size) {
  if (size > earlier_->size() - matched_) return false;
  if (compared_.size() < size) compared_.resize(size);
  // A read that fails counts as a difference: the bytes are then written
  // anew, and the equal part is read once more for that.
  if (!earlier_->read(matched_, size, compared_.data()) ||
      std::memcmp(compared_.data(), data, size) != 0)
    return false;
  if (matched_fingerprint_) matched_fingerprint_->add(data, size);
  matched_ += size;
  return true;
}

void file_update::stage() {
  assert(!staged_);
  if (before_staging_) before_staging_();
  auto staged = std::make_unique<staged_file>(target_, temporary_folder_, system_);
  if (equal_ == equal_part::copied) copy_equal_part(*staged);
  // Windows replaces a file only where no one holds it without sharing its
  // removal, which this reader doesn't.
  earlier_.reset();
  compared_ = {};
  matched_fingerprint_.reset();
  staged_ = std::move(staged);
  if (equal_ == equal_part::given_again && matched_ > 0) throw bytes_to_give_again{};
}

// The file in place is read again for the equal part, which must be the
// part compared: a program that wrote into it meanwhile, where the system
// let one, would otherwise have its bytes placed. A staged file that fails
// here is removed with its owner.
void file_update::copy_equal_part(staged_file& staged) {
  if (matched_ == 0) return;
  keyed_fingerprint copied_fingerprint = matched_fingerprint_->twin();
  std::vector<char> block(static_cast<std::size_t>(std::min<std::uint64_t>(matched_, copied_block_size)));
  for (std::uint64_t copied = 0; copied < matched_;) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), matched_ - copied));
    if (!earlier_->read(copied, count, block.data()))
      throw std::filesystem::filesystem_error(
          "cannot read the unchanged part of the file in place", target_,
          std::error_code(EIO, std::generic_category()));
    copied_fingerprint.add(block.data(), count);
    staged.write(block.data(), count);
    copied += count;
  }
  if (!copied_fingerprint.same_bytes(*matched_fingerprint_))
    throw file_changed_while_compared("the file in place changed while it was compared");
}

std::optional<std::string> keep_marked(const std::filesystem::path& file, const origin_mark& mark,
                                       const system_calls& system) {
  const std::optional<origin_mark> carried = read_origin_mark(file);
  if (carried && *carried == mark) return std::nullopt;
  return system.mark_file(file, mark);
}

}  // namespace kalvora::platform
