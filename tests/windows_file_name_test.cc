/*
 * Checks both answers of windows_file_name_problem: nothing for a name Windows can create, a
 * problem for any other name listed.
 */
#include "platform/text/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora::platform {
namespace {

TEST(windows_file_name_problem, AcceptsNamesWindowsCanCreate) {
  // Many are near misses of refused names: COM10 has two digits, "setup~1a" a letter after the
  // number, "setup~1.html" too long an extension. The 254 x and one two-byte letter make 256 bytes
  // but 255 characters, so bytes aren't what is counted.
  const std::string good_names[] = {
      "setup.exe", "archive.tar.gz", ".hidden", "a b.msi", "setup.exe#fragment",
      "CONSOLE.exe", "con-tools.zip", "COM10.txt", "LPT.exe", "nul_", "na\xC3\xAFve.exe",
      std::string(255, 'x'), std::string(254, 'x') + "\xC3\xAF", "~1.exe", "setup~.exe",
      "setup~1a.exe", "longname~1.exe", "setup~1.html", "setup~1.tar.gz"};
  for (const auto& name : good_names) {
    EXPECT_EQ(windows_file_name_problem(name), std::nullopt) << name;
  }
}

TEST(windows_file_name_problem, RefusesNamesWindowsCannotCreate) {
  // The explicit length 8 keeps what follows the NUL.
  const std::string bad_names[] = {
      "", ".", "..", "setup.exe?version=2", "a<b", "a>b", "c:setup.exe", "a\"b", "a|b",
      "*.exe", "a/b", "a\\b", std::string("nul\0.exe", 8), "tab\there", "line\nfeed",
      "\x1f", "setup.", "setup ", "CON", "con", "Nul.txt", "aux.tar.gz", "PRN.exe",
      "COM1", "com9.msi", "LPT1", "lpt9.exe", "CON .txt", "COM\xC2\xB9", "CONOUT$",
      "COM0", "lpt0.txt", "SETUP~1.EXE", "setup~12.exe", "PROGRA~1", "a~1", "x~9.z",
      std::string(256, 'x')};
  for (const auto& name : bad_names) {
    EXPECT_NE(windows_file_name_problem(name), std::nullopt) << "'" << name << "'";
  }
}

}  // namespace
}  // namespace kalvora::platform
