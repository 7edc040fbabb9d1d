#include "platform/files/read_only_file.h"

#include "platform/files/long_path.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace kalvora::platform {
namespace {

// Reads up to `count` bytes at `offset`; returns how many, 0 on failure.
std::size_t read_some(std::FILE* file, std::uint64_t offset, std::size_t count, char* out) {
#ifdef _WIN32
  // The C runtime has no pread; ReadFile with an offset reads there without
  // a seek of its own.
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
  DWORD got = 0;
  return ReadFile(handle, out, asked, &got, &at) ? got : 0;
#else
  for (;;) {
    const ssize_t got = pread(fileno(file), out, count, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
#endif
}

}  // namespace

read_only_file::read_only_file(const std::filesystem::path& path) {
  errno = 0;
#ifdef _WIN32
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
  while (count > 0) {
    const std::size_t got = read_some(file_.get(), offset, count, out);
    if (got == 0) return false;
    out += got;
    offset += got;
    count -= got;
  }
  return true;
}

}  // namespace kalvora::platform
