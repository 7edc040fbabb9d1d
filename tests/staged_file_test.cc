#include "platform/staged_file.h"

#include "platform/file_names.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kalvora {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(platform::utf8_from_path(entry.path().filename()));
  return names;
}

// The C runtime has far fewer streams than descriptors: with every stream
// taken, the temporary file is created but no stream can be had for it.
TEST(staged_file, NoStreamLeftLeavesNoEmptyTemporaryFile) {
  testing::temporary_folder folder;
  testing::write_bytes("held.txt", "x");
  using stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  std::vector<stream> streams;
  for (int i = 0; i < 4096; ++i) {
    std::FILE* held = _wfopen(L"held.txt", L"rb");
    if (!held) break;
    streams.emplace_back(held, std::fclose);
  }
  ASSERT_LT(streams.size(), 4096u) << "the C runtime's stream table never filled";
  EXPECT_THROW(staged_file("links.ini"), fs::filesystem_error);
  streams.clear();
  EXPECT_EQ(listing(folder.path()), std::set<std::string>{"held.txt"});
}
#endif

}  // namespace
}  // namespace kalvora
