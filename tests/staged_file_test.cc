#include "platform/placing/staged_file.h"

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// While set, every array allocation of this program fails, as it would for a
// process out of memory; a staged file's buffer is one.
bool array_allocations_fail = false;

}  // namespace

// Array allocations come from malloc, so that the sanitizers see matching
// calls whatever the test does.
void* operator new[](std::size_t size) {
  if (array_allocations_fail) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}

void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace kalvora {
namespace {

namespace fs = std::filesystem;

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(platform::utf8_from_path(entry.path().filename()));
  return names;
}

// The buffer is had before the temporary file is made, so running out of
// memory leaves no empty file behind.
TEST(staged_file, FailedAllocationLeavesNoTemporaryFile) {
  testing::temporary_folder folder;
  array_allocations_fail = true;
  EXPECT_THROW(platform::staged_file(folder.path() / "links.ini", platform::real_system()),
               std::bad_alloc);
  array_allocations_fail = false;
  EXPECT_EQ(listing(folder.path()), std::set<std::string>{});
}

#ifdef _WIN32

// The C runtime has far fewer streams than descriptors: with every stream
// taken, the temporary file is created but no stream can be had for it.
TEST(staged_file, NoStreamLeftLeavesNoEmptyTemporaryFile) {
  testing::temporary_folder folder;
  const fs::path held_file = folder.path() / "held.txt";
  testing::write_bytes(held_file, "x");
  using stream = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
  std::vector<stream> streams;
  for (int i = 0; i < 4096; ++i) {
    std::FILE* held = _wfopen(held_file.c_str(), L"rb");
    if (!held) break;
    streams.emplace_back(held, std::fclose);
  }
  ASSERT_LT(streams.size(), 4096u) << "the C runtime's stream table never filled";
  EXPECT_THROW(platform::staged_file(folder.path() / "links.ini", platform::real_system()),
               fs::filesystem_error);
  streams.clear();
  EXPECT_EQ(listing(folder.path()), std::set<std::string>{"held.txt"});
}
#endif

// Windows refuses to delete a read-only file, and so does Wine: a temporary
// file that something made read-only (a scanner's quarantine, a copy of a
// read-only file's attributes) must still go.
TEST(staged_file, ReadOnlyTemporaryFileIsStillRemoved) {
  testing::temporary_folder folder;
  {
    platform::staged_file file(folder.path() / "setup.exe", platform::real_system());
    file.write("MZ", 2);
    file.close();
    fs::permissions(file.temporary_path(), fs::perms::owner_write, fs::perm_options::remove);
  }
  EXPECT_EQ(listing(folder.path()), std::set<std::string>{});
}

}  // namespace
}  // namespace kalvora
