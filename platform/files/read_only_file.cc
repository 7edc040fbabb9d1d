#include "platform/files/read_only_file.h"

#include "platform/files/long_path.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/text/system_message.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kalvora::platform {
namespace {

#ifdef _WIN32
// Reads up to `count` bytes at `offset`; returns how many, 0 on failure.
// The C runtime has no pread; ReadFile with an offset reads there without a
// seek of its own.
std::size_t read_some(HANDLE handle, std::uint64_t offset, std::size_t count, char* out) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  DWORD got = 0;
  return ReadFile(handle, out, asked, &got, &at) ? got : 0;
}
#else
// Reads up to `count` bytes at `offset`; returns how many, 0 on failure.
std::size_t read_some(int descriptor, std::uint64_t offset, std::size_t count, char* out) {
  for (;;) {
    const ssize_t got = pread(descriptor, out, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

// Takes a read lease on `descriptor`, open for reading alone: the system
// refuses it where any program has the file open for writing (a writable
// mapping included), and holds up every later opening for writing, or
// truncation, until the lease is given back, telling the holder with a
// signal. That signal is SIGURG here, which a process ignores unless it
// asks for it: the default, SIGIO, would end the program.
std::error_code take_read_lease(int descriptor) {
  if (fcntl(descriptor, F_SETSIG, SIGURG) != 0 || fcntl(descriptor, F_SETLEASE, F_RDLCK) != 0)
    return {errno, std::generic_category()};
  return {};
}
#endif

}  // namespace

read_only_file::read_only_file(const std::filesystem::path& path, other_writers others)
    : others_(others) {
  errno = 0;
#ifdef _WIN32
  if (others == other_writers::kept_out) {
    handle_ = owned_handle(CreateFileW(platform::long_path(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER end{};
    if (!handle_ || !GetFileSizeEx(handle_.get(), &end))
      throw std::filesystem::filesystem_error("cannot read the file", path,
                                              windows_error(GetLastError()));
    size_ = static_cast<std::uint64_t>(end.QuadPart);
    return;
  }
  file_.reset(_wfopen(platform::long_path(path).c_str(), L"rb"));
  // 64-bit offsets, since an archive may be larger than 2 GiB.
  const bool sized = file_ && _fseeki64(file_.get(), 0, SEEK_END) == 0;
  const std::int64_t end = sized ? _ftelli64(file_.get()) : -1;
#else
  file_.reset(std::fopen(path.c_str(), "rb"));
  const bool sized = file_ && fseeko(file_.get(), 0, SEEK_END) == 0;
  const std::int64_t end = sized ? ftello(file_.get()) : -1;
#endif
  if (end < 0)
    throw std::filesystem::filesystem_error(
        "cannot read the file", path,
        std::error_code(errno ? errno : EIO, std::generic_category()));
  size_ = static_cast<std::uint64_t>(end);
#ifndef _WIN32
  if (others == other_writers::let_in) return;
  struct stat opened {};
  if (const std::error_code error = take_read_lease(fileno(file_.get())))
    throw std::filesystem::filesystem_error("cannot keep other programs from writing the file",
                                            path, error);
  if (fstat(fileno(file_.get()), &opened) != 0)
    throw std::filesystem::filesystem_error("cannot read the file", path,
                                            std::error_code(errno, std::generic_category()));
  path_ = path;
  device_ = opened.st_dev;
  number_ = opened.st_ino;
#endif
}

bool read_only_file::kept_from_writers() const {
  if (others_ == other_writers::let_in) return false;
#ifdef _WIN32
  // Shared for reading alone since it was opened.
  return true;
#else
  // A lease that another program's opening broke reads as F_UNLCK, whether
  // that program still waits or its wait ran out and it wrote.
  struct stat now {};
  return fcntl(fileno(file_.get()), F_GETLEASE) == F_RDLCK && stat(path_.c_str(), &now) == 0 &&
         now.st_dev == device_ && now.st_ino == number_;
#endif
}

std::error_code read_whole_file(const std::filesystem::path& file, std::string& bytes) {
  bytes.clear();
  errno = 0;
#ifdef _WIN32
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(
      _wfopen(platform::long_path(file).c_str(), L"rb"), &std::fclose);
#else
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> opened(std::fopen(file.c_str(), "rb"),
                                                               &std::fclose);
#endif
  if (!opened) return {errno ? errno : EIO, std::generic_category()};
  // Read to its end rather than to a size asked first: a folder opens on
  // Linux and has a size there, and only its read fails (EISDIR).
  char block[16 * 1024];
  while (const std::size_t got = std::fread(block, 1, sizeof block, opened.get()))
    bytes.append(block, got);
  if (std::ferror(opened.get())) {
    bytes.clear();
    return {errno ? errno : EIO, std::generic_category()};
  }
  return {};
}

bool read_only_file::read(std::uint64_t offset, std::size_t count, char* out) {
  if (offset > size_ || count > size_ - offset) return false;
#ifdef _WIN32
  const HANDLE handle =
      handle_ ? handle_.get() : reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_.get())));
#else
  const int handle = fileno(file_.get());
#endif
  while (count > 0) {
    const std::size_t got = read_some(handle, offset, count, out);
    if (got == 0) return false;
    out += got;
    offset += got;
    count -= got;
  }
  return true;
}

}  // namespace kalvora::platform
