// A file read at any offset, each read carrying its own offset, so no shared
// file position has to be moved first; while it is open, other programs may
// be kept from writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#ifdef _WIN32
#include "platform/process/owned_handle.h"
#else
#include <sys/types.h>
#endif

namespace kalvora::platform {

// Whether other programs may write a file while it is read here.
enum class other_writers {
  // As any reader lets them: an archive being unpacked, for one.
  let_in,
  // None may, so that what was read stays what the file holds: on Windows
  // the file is shared for reading alone, so that it can neither be opened
  // for writing nor removed or renamed; on Linux it carries a read lease,
  // which holds up any other opening of it for writing until it is closed
  // (for at most the system's lease-break time, 45 seconds unless changed).
  kept_out,
};

class read_only_file {
 public:
  // Opens `path` for reading, letting `others` write it or not. Throws
  // std::filesystem::filesystem_error, naming `path`, when it can't: also
  // where writers are to be kept out and another program holds the file
  // open for writing already, or the file system keeps no leases.
  read_only_file(const std::filesystem::path& path, other_writers others);

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }

  // Reads `count` bytes at `offset` into `out`; false when they don't all
  // exist or can't be read.
  bool read(std::uint64_t offset, std::size_t count, char* out);

  // Whether, since the file was opened, no other program could write it
  // and its path still names it; false where writers were let in, and on
  // Linux where another program asked to write it (its lease broken) or
  // another file was put in its place.
  bool kept_from_writers() const;

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, &std::fclose};
  other_writers others_;
#ifdef _WIN32
  // The file as Windows' own call opened it, where writers are kept out:
  // the C runtime can't deny them its sharing.
  owned_handle handle_;
#else
  std::filesystem::path path_;
  // The file's identity when it was opened.
  dev_t device_ = 0;
  ino_t number_ = 0;
#endif
  std::uint64_t size_ = 0;
};

// Reads the whole of `file` into `bytes`; returns the error, or an empty code.
std::error_code read_whole_file(const std::filesystem::path& file, std::string& bytes);

}  // namespace kalvora::platform
