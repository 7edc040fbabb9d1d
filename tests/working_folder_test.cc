#include "app/working_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/system/real_system.h"
#include "platform/text/file_names.h"

namespace kalvora {
namespace {

// The program's own paths: relative where the lines show them, the listed
// folder absolute, all in the folder the program was started from.
TEST(inputs_in_working_folder, AreTheWorkingDirectorysLinkFileAndDownloads) {
  const download_run_inputs inputs = inputs_in_working_folder(platform::real_system());
  EXPECT_EQ(inputs.link_file, std::filesystem::path("links.ini"));
  EXPECT_EQ(inputs.download_folder, "./Downloads");
  EXPECT_EQ(inputs.listed_folder, platform::utf8_from_path(std::filesystem::absolute("Downloads")));
  EXPECT_TRUE(inputs.fetching.certificate_authority_file.empty());
  EXPECT_EQ(inputs.fetching.stall_limit, default_stall_limit);
  EXPECT_EQ(&inputs.system, &platform::real_system());
}

}  // namespace
}  // namespace kalvora
