#include "platform/placing/staged_file.h"

#include "platform/files/long_path.h"
#include "platform/placing/file_replace.h"
#include "platform/placing/held_files.h"
#include "platform/placing/unfinished_files.h"
#include "platform/text/file_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <system_error>
#include <utility>

namespace kalvora::platform {
namespace {

std::filesystem::filesystem_error file_error(const char* what,
                                             const std::filesystem::path& path,
                                             int error_number) {
  return std::filesystem::filesystem_error(
      what, path, std::error_code(error_number ? error_number : EIO, std::generic_category()));
}

constexpr std::size_t buffer_size = 64 * 1024;

std::string random_suffix() {
  static std::mt19937 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 12; ++i) suffix += digits[generator() % 16];
  return suffix;
}

#ifdef _WIN32
// The C runtime's number for the answers that creating a file gives; its
// own mapping is not exported.
int errno_of(unsigned long error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}
#endif

}  // namespace

staged_file::staged_file(std::filesystem::path target, const system_calls& system)
    : staged_file(target, target.parent_path(), system) {}

staged_file::staged_file(std::filesystem::path target,
                         const std::filesystem::path& temporary_folder,
                         const system_calls& system)
    : system_(system),
      target_(std::move(target)),
      // Before the file exists, so a failed allocation leaves none behind.
      buffer_(new char[buffer_size]) {
  // "x" opens exclusively, so a name that already exists, a member's file
  // included, is never taken over.
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary_ = temporary_folder /
                 path_from_utf8(".kalvora-" + random_suffix() + ".part");
    errno = 0;
#ifdef _WIN32
    // CreateFileW rather than _wopen, whose files can't be removed while
    // they are open: the session's end removes a file still being written.
    const std::filesystem::path long_temporary = platform::long_path(temporary_);
    const HANDLE handle = CreateFileW(long_temporary.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      errno = errno_of(GetLastError());
    } else {
      const int descriptor =
          _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
      if (descriptor < 0) CloseHandle(handle);
      if (descriptor >= 0) file_.reset(_wfdopen(descriptor, L"wb"));
      // The file exists by now; a stream that can't be had for it (the C
      // runtime's stream table is full) must not leave it behind empty.
      if (!file_) {
        const int stream_error = errno ? errno : EMFILE;
        if (descriptor >= 0) _close(descriptor);
        static_cast<void>(system_.files.remove(long_temporary.native()));
        errno = stream_error;
        break;
      }
    }
#else
    file_.reset(std::fopen(temporary_.c_str(), "wbx"));
#endif
    if (file_) {
      // The C library's buffer would be the disk's block, 4 KiB, asked of
      // the file system first, and would cut every larger write in two: a
      // small member of an archive would take two writes and a stat, a
      // downloaded block two writes. Here a file smaller than the buffer is
      // one write at the close, and a block at least as large is one write
      // of its own.
      std::setvbuf(file_.get(), nullptr, _IONBF, 0);
      if (system_.unfinished) system_.unfinished->add(temporary_);
      return;
    }
    if (errno != EEXIST) break;
  }
  const int error_number = errno;
  temporary_.clear();
  throw file_error("cannot create a temporary file", temporary_folder, error_number);
}

staged_file::~staged_file() {
  file_.reset();
  if (system_.unfinished && !temporary_.empty()) system_.unfinished->drop(temporary_);
  // A scanner may hold the fresh file for a moment; removal waits for it. A
  // file that still can't go is one that remove_stale_copies knows.
  if (!moved_ && !temporary_.empty()) static_cast<void>(platform::remove_file(temporary_, system_));
}

void staged_file::write(const char* data, std::size_t size) {
  if (buffered_ + size > buffer_size) write_buffer();
  if (size >= buffer_size) {
    write_out(data, size);
  } else {
    std::memcpy(buffer_.get() + buffered_, data, size);
    buffered_ += size;
  }
}

void staged_file::write_buffer() {
  const std::size_t size = std::exchange(buffered_, 0);
  write_out(buffer_.get(), size);
}

void staged_file::write_out(const char* data, std::size_t size) {
  errno = 0;
  if (size > 0 && system_.write_file(file_.get(), data, size) != size)
    throw file_error("cannot write the file", temporary_, errno);
}

void staged_file::close(bool durable) {
  if (!file_) return;
  write_buffer();
  errno = 0;
  if (std::fflush(file_.get()) != 0) throw file_error("cannot write the file", temporary_, errno);
  if (durable) {
#ifdef _WIN32
    const int descriptor = _fileno(file_.get());
#else
    const int descriptor = fileno(file_.get());
#endif
    if (const std::error_code error = system_.sync_file(descriptor, temporary_))
      throw std::filesystem::filesystem_error("cannot write the file to the disk", temporary_,
                                              error);
  }
  const int result = std::fclose(file_.release());
  if (result != 0) throw file_error("cannot write the file", temporary_, errno);
}

std::optional<std::filesystem::path> staged_file::move_into_place() {
  close();
  std::optional<std::filesystem::path> old_copy = replace_file(temporary_, target_, system_);
  moved_ = true;
  if (system_.unfinished) system_.unfinished->drop(temporary_);
  return old_copy;
}

}  // namespace kalvora::platform
