/*
 * Fills the table of system calls with working ones, mostly thin lambdas that forward to a
 * platform function or the C++ library. Callers share the one table by const reference, so a
 * different answer takes a copy with a member changed; that copy still points to the same
 * unfinished_files object.
 */
#include "platform/system/real_system.h"

#include "platform/desktop/shell_open.h"
#include "platform/files/disk_space.h"
#include "platform/files/file_sync.h"
#include "platform/files/origin_mark.h"
#include "platform/files/read_only_file.h"
#include "platform/placing/unfinished_files.h"

#ifndef _WIN32
#include <cerrno>
#include <cstdio>
#endif

namespace kalvora::platform {

const system_calls& real_system() {
  // Built once, on the first call, even if several threads make it together. Designated
  // initializers must follow the order in which system_calls declares its members, or this won't
  // compile.
  static const system_calls real{
      .open_file =
          [](const std::filesystem::path& file) {
            return open_with_default_action(file, nullptr, shell_calls());
          },
#ifdef _WIN32
      .files = file_calls(),
#endif
      .mark_file = [](const std::filesystem::path& file,
                      const origin_mark& mark) { return mark_origin(file, mark); },
      .sync_file = [](int descriptor,
                      const std::filesystem::path&) { return sync_to_disk(descriptor); },
      .free_space = [](const std::filesystem::path& folder) { return free_space_for_user(folder); },
#ifndef _WIN32
      .rename_file =
          [](const std::filesystem::path& from, const std::filesystem::path& to) {
            // rename() is atomic on one file system: readers see the old or
            // the new file.
            if (std::rename(from.c_str(), to.c_str()) == 0) return std::error_code();
            // rename() never copies: a target on another file system fails with EXDEV, read from
            // errno here before another call can change it.
            return std::error_code(errno, std::generic_category());
          },
      .delete_file =
          [](const std::filesystem::path& file) {
            std::error_code error;
            // A file already gone leaves `error` empty: remove() tells that only by returning
            // false.
            std::filesystem::remove(file, error);
            return error;
          },
#endif
      .write_file = [](std::FILE* file, const char* data,
                       std::size_t size) { return std::fwrite(data, 1, size, file); },
      .read_file = [](const std::filesystem::path& file,
                      std::string& bytes) { return read_whole_file(file, bytes); },
      .open_compared =
          [](const std::filesystem::path& file) {
            return std::make_unique<read_only_file>(file, other_writers::kept_out);
          },
      .read_proxy = [] { return std::make_unique<system_proxy>(); },
      .unfinished = std::make_shared<unfinished_files>(),
  };
  return real;
}

}  // namespace kalvora::platform
