// Unpacks one archive into a folder as the download run does, without the
// window, so that a profiler sees the unpacking alone: callgrind counts its
// instructions whatever else the machine runs (bench/RESULTS.md).
#include "download/zip/zip_extraction.h"
#include "platform/process/freed_memory.h"
#include "platform/system/real_system.h"
#include "platform/text/file_names.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string_view>

// Usage: kalvora_unpack ARCHIVE FOLDER. The lines of members not extracted go
// to standard output; the exit status is 1 when there were any.
int main(int argc, char** argv) {
  kalvora::platform::keep_freed_memory();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE FOLDER\n", argv[0]);
    return 2;
  }
  bool reported = false;
  try {
    kalvora::extract_zip(
        kalvora::platform::path_from_utf8(argv[1]), kalvora::platform::path_from_utf8(argv[2]),
        /*pinned=*/{},
        [&reported](std::string_view line) {
          reported = true;
          std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
        },
        {}, kalvora::platform::real_system());
  } catch (const std::exception& error) {
    std::printf("%s\n", error.what());
    return 1;
  }
  return reported ? 1 : 0;
}
