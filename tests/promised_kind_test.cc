#include "download/fetch/promised_kind.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/zip_writer.h"

namespace kalvora {
namespace {

// Each body is watched whole and a byte at a time, as a transfer may hand
// it over, so that what is kept of its head and tail can't hang on the
// pieces' sizes.
TEST(promised_kind, AFileIsWhatItsNameSaysByItsFirstOrLastBytes) {
  struct kind_case {
    const char* name;
    const char* file_name;
    std::string body;
    bool kept;
  };
  const std::string page = "<!DOCTYPE html><html><body>Sign in</body></html>";
  const std::string archive = testing::zip_archive({{.name = "readme.txt", .data = "read me"}});
  const std::string commented =
      testing::zip_archive({{.name = "readme.txt", .data = "read me"}}, {.comment = std::string(65535, 'c')});
  const kind_case cases[] = {
      {"a program", "setup.exe", "MZ\x90", true},
      {"a program by a name in capitals", "SETUP.EXE", page, false},
      {"a body shorter than the signature", "setup.exe", "M", false},
      {"an empty body", "setup.exe", "", false},
      {"an installer package", "package.msi", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + "x", true},
      {"a program for a package", "package.MSI", "MZ\x90", false},
      {"a package cut short", "package.msi", "\xD0\xCF\x11\xE0\xA1", false},
      {"an archive", "tool.zip", archive, true},
      {"an archive after a program", "tool.zip", "MZ" + std::string(200000, 'p') + archive, true},
      {"an archive with the longest comment", "tool.Zip", commented, true},
      {"an archive with more after it than a reader searches", "tool.zip",
       archive + std::string(70000, 'x'), false},
      {"a web page for an archive", "tool.zip", page, false},
      {"an empty archive file", "tool.zip", "", false},
      {"any other name", "notes.txt", page, true},
      {"a name that only ends like a program", "setup.exe.txt", page, true},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.name);
    kind_watch whole(kind_promised_by(c.file_name));
    whole.take(c.body);
    EXPECT_EQ(whole.promise_kept(), c.kept);
    kind_watch bytewise(kind_promised_by(c.file_name));
    for (char byte : c.body) bytewise.take(std::string_view(&byte, 1));
    EXPECT_EQ(bytewise.promise_kept(), c.kept);
  }
}

}  // namespace
}  // namespace kalvora
