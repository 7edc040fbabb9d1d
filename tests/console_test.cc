// Console lines whose write fails are reported, not lost in silence.
#include "platform/console/console.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

#ifdef _WIN32
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define open _open
#define close _close
#else
#include <unistd.h>
#endif

namespace kalvora::platform {
namespace {

// Standard output redirected to a file opened for reading only, as a closed
// or broken redirection would leave it: every write to it fails.
TEST(print_console_line, FailedWriteToRedirectedOutputIsReported) {
  testing::temporary_folder folder;
  const std::string read_only_file = (folder.path() / "read-only.txt").string();
  std::ofstream(read_only_file) << "";
  std::fflush(stdout);
  const int saved = dup(1);
  ASSERT_GE(saved, 0);
  const int read_only = open(read_only_file.c_str(), O_RDONLY);
  ASSERT_GE(read_only, 0);
  // Windows' _dup2 gives 0 on success, POSIX's the descriptor.
  ASSERT_NE(dup2(read_only, 1), -1);
  ::testing::internal::CaptureStderr();
  print_console_line("Section 'links' not found.");
  const std::string errors = ::testing::internal::GetCapturedStderr();
  std::clearerr(stdout);
  dup2(saved, 1);
  close(saved);
  close(read_only);
  EXPECT_EQ(errors.rfind("Cannot write a line to standard output: ", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

}  // namespace
}  // namespace kalvora::platform
