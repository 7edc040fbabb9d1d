// A file written beside its final place and moved there only once complete,
// so a failure never leaves half a file nor harms the one it would replace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "platform/system_calls.h"

namespace kalvora::platform {

class staged_file {
 public:
  // Creates an empty temporary file in `temporary_folder`, which must be on
  // the file system of `target`'s folder; writes and the final replace go
  // through `system`, which must outlive the staged file. Throws
  // std::filesystem::filesystem_error when it can't, leaving no file.
  staged_file(std::filesystem::path target, const std::filesystem::path& temporary_folder,
              const system_calls& system);
  // As above, in the folder of `target`.
  explicit staged_file(std::filesystem::path target, const system_calls& system);
  // Removes the temporary file unless it was moved into place.
  ~staged_file();
  staged_file(const staged_file&) = delete;
  staged_file& operator=(const staged_file&) = delete;

  // Appends `size` bytes, which reach the system's `write_file` once 64 KiB
  // are gathered (a block at least as large at once). Throws
  // std::filesystem::filesystem_error.
  void write(const char* data, std::size_t size);

  // Flushes and closes the temporary file, which can then be given marks
  // through temporary_path(). With `durable`, waits until the bytes are on
  // the disk, through the system's `sync_file`, so a power cut after the
  // move can't leave an empty file in the target's place. Throws
  // std::filesystem::filesystem_error.
  void close(bool durable = false);

  const std::filesystem::path& temporary_path() const { return temporary_; }

  // Closes if needed and moves the temporary file over the target. Throws
  // std::filesystem::filesystem_error, with the target untouched. Returns
  // the old copy of the target where it could not be removed, as
  // replace_file does, for the caller to say once.
  std::optional<std::filesystem::path> move_into_place();

 private:
  struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Writes `size` bytes to the stream, which has no buffer of its own.
  void write_out(const char* data, std::size_t size);
  void write_buffer();

  const system_calls& system_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::unique_ptr<std::FILE, file_closer> file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  bool moved_ = false;
};

}  // namespace kalvora::platform
