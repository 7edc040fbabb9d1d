// A file's new bytes held against the file that stands in its place: while
// they are the same they are only compared, so an unchanged file is left as
// it is, with no temporary file, sync or rename; from the first byte that
// differs they go to a staged file, which replaces the old one as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/read_only_file.h"
#include "platform/placing/staged_file.h"
#include "platform/system_calls.h"

namespace kalvora::platform {

class file_update {
 public:
  // Holds the bytes to come against `target` where it is a file that can be
  // read and, when `size` is given, holds that many bytes; otherwise they go
  // to a staged file at once. A staged file is made in `temporary_folder`,
  // on `target`'s file system, once `before_staging` (if set) has run: it
  // may throw to refuse the writing, and that reaches the caller of the
  // constructor, write() or unchanged(). The equal part compared so far is
  // copied into the staged file from the file in place. `system` must
  // outlive the update. Throws std::filesystem::filesystem_error.
  file_update(std::filesystem::path target, std::filesystem::path temporary_folder,
              std::optional<std::uint64_t> size, const system_calls& system,
              std::function<void()> before_staging);

  // Takes the next `size` bytes. Throws std::filesystem::filesystem_error
  // when the staged file can't be written, or the file in place can't be
  // read for the equal part that it is to give.
  void write(const char* data, std::size_t size);

  // Once every byte is written: true when the file in place holds exactly
  // these bytes and stays as it is, untouched; false when they are in the
  // staged file. Throws as write().
  bool unchanged();

  // The staged file, to close, mark and move into place; only once
  // unchanged() answered false.
  staged_file& staged() { return *staged_; }

 private:
  bool matches(const char* data, std::size_t size);
  void stage();
  void copy_equal_part();

  std::filesystem::path target_;
  std::filesystem::path temporary_folder_;
  const system_calls& system_;
  std::function<void()> before_staging_;
  // The file in place while the bytes still match it, and how many did.
  std::unique_ptr<read_only_file> earlier_;
  std::uint64_t matched_ = 0;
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
