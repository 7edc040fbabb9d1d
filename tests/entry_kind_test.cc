// A folder's entry read as a file, a folder or a link from the attributes and
// reparse tag of its listing, with the tags that Windows machines carry.
#include "platform/files/entry_kind.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kalvora::platform {
namespace {

TEST(entry_kind, OnlyANameSurrogateIsALink) {
  constexpr std::uint32_t directory = attribute_directory;
  constexpr std::uint32_t reparse = attribute_reparse_point;
  // FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_PINNED and
  // FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS, as OneDrive sets them.
  constexpr std::uint32_t cloud_file = 0x20 | 0x80000 | 0x400000;
  struct entry_case {
    const char* name;
    std::uint32_t attributes;
    std::uint32_t tag;
    bool regular_file;
    bool folder;
  };
  const entry_case cases[] = {
      {"a plain file", 0x20, 0, true, false},
      {"a plain folder", directory, 0, false, true},
      {"a tag without the reparse attribute", directory, 0xA000000C, false, true},
      {"a symbolic link to a file", reparse, 0xA000000C, false, false},
      {"a symbolic link to a folder", directory | reparse, 0xA000000C, false, false},
      {"a junction", directory | reparse, 0xA0000003, false, false},
      {"WSL's symbolic link", reparse, 0xA000001D, false, false},
      {"OneDrive's file (IO_REPARSE_TAG_CLOUD)", cloud_file | reparse, 0x9000001A, true, false},
      {"OneDrive's file (IO_REPARSE_TAG_CLOUD_3)", cloud_file | reparse, 0x9000301A, true, false},
      {"OneDrive's folder (IO_REPARSE_TAG_CLOUD_6)", directory | reparse, 0x9000601A, false, true},
      {"OneDrive's folder (IO_REPARSE_TAG_CLOUD_F)", directory | reparse, 0x9000F01A, false, true},
      {"an app's execution alias (AppExecLink)", reparse, 0x8000001B, true, false},
      {"a deduplicated file", reparse, 0x80000013, true, false},
  };
  for (const auto& c : cases) {
    const entry_kind kind = kind_of_entry(c.attributes, c.tag);
    EXPECT_EQ(kind.regular_file, c.regular_file) << c.name;
    EXPECT_EQ(kind.folder, c.folder) << c.name;
  }
}

}  // namespace
}  // namespace kalvora::platform
