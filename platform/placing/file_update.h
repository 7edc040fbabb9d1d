// A file's new bytes held against the file that stands in its place: while
// they are the same they are only compared, so an unchanged file is left as
// it is, with no temporary file, sync or rename; from the first byte that
// differs they go to a staged file, which replaces the old one as usual.
// Either way the bytes placed are the bytes that came: the file in place is
// kept from other programs' writing while it is compared, and the equal
// part is either given again by the caller or copied from the file in place
// and shown to be the part compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/read_only_file.h"
#include "platform/placing/keyed_fingerprint.h"
#include "platform/placing/staged_file.h"
#include "platform/system_calls.h"

namespace kalvora::platform {

// The file in place changed while new bytes were compared with it, so what
// was read from it for the equal part is not what was compared: nothing is
// placed, and the file in place is left as the other program left it.
class file_changed_while_compared : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the part that was equal comes from once a byte differs.
enum class equal_part {
  // Copied from the file in place, and held against the fingerprint of the
  // part compared: a download, whose bytes can't be had again.
  copied,
  // Given again by the caller, from the first byte on: an archive's
  // member, unpacked once more, so that nothing read from the file in place
  // is ever placed and a member left unchanged costs no fingerprint.
  given_again,
};

// Thrown by write() or unchanged() of an update whose equal part is given
// again, once the bytes turn out not to be those in place: the staged file
// is begun, empty, and takes every byte from the first on.
struct bytes_to_give_again {};

class file_update {
 public:
  // Holds the bytes to come against `target` where it is a file that
  // system.open_compared opens, keeping other programs from writing it,
  // and, when `size` is given, holds that many bytes; otherwise they go to
  // a staged file at once. A staged file is made in `temporary_folder`, on
  // `target`'s file system, once `before_staging` (if set) has run: it may
  // throw to refuse the writing, and that reaches the caller of the
  // constructor, write() or unchanged(). The equal part compared so far
  // comes into the staged file as `equal` says. `system` must outlive the
  // update. Throws std::filesystem::filesystem_error.
  file_update(std::filesystem::path target, std::filesystem::path temporary_folder,
              std::optional<std::uint64_t> size, const system_calls& system,
              std::function<void()> before_staging, equal_part equal);

  // Takes the next `size` bytes. Throws std::filesystem::filesystem_error
  // when the staged file can't be written, or the file in place can't be
  // read for the equal part that it is to give, and
  // file_changed_while_compared when what it gives is not what was compared;
  // bytes_to_give_again as that says.
  void write(const char* data, std::size_t size);

  // Once every byte is written: true when the file in place holds exactly
  // these bytes and stays as it is, untouched, no other program having been
  // able to write it since it was opened; false when they are in the staged
  // file, written anew also where one might have. Throws as write().
  bool unchanged();

  // The staged file, to close, mark and move into place; only once
  // unchanged() answered false.
  staged_file& staged() { return *staged_; }

 private:
  bool matches(const char* data, std::size_t size);
  void stage();
  void copy_equal_part(staged_file& staged);

  std::filesystem::path target_;
  std::filesystem::path temporary_folder_;
  const system_calls& system_;
  std::function<void()> before_staging_;
  equal_part equal_;
  // The file in place while the bytes still match it, how many did, and
  // their fingerprint.
  std::unique_ptr<read_only_file> earlier_;
  std::uint64_t matched_ = 0;
  std::optional<keyed_fingerprint> matched_fingerprint_;
  std::vector<char> compared_;
  std::unique_ptr<staged_file> staged_;
};

// Gives `file`, left in place because its bytes were unchanged, `mark`
// through `system` where the mark it carries differs or is missing, as a
// file written anew would carry it. Returns why it could not be marked, as
// system.mark_file does.
std::optional<std::string> keep_marked(const std::filesystem::path& file, const origin_mark& mark,
                                       const system_calls& system);

}  // namespace kalvora::platform
