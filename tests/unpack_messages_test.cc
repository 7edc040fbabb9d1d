/*
 * Checks the wording of the unpacker's messages by calling the functions that build them and
 * comparing each returned string with the full expected text, so any change of wording or
 * punctuation there has to be made here as well.
 */
#include "download/zip/unpack_messages.h"

#include <gtest/gtest.h>

#include <string>

namespace kalvora {
namespace {

// The unpacker's lines word for word, and each one line whatever a member's
// name brings along.
TEST(UnpackMessages, EachLineInItsWords) {
  // The lines are built while the table is initialised, before any comparison. The name "a\nb.txt"
  // goes in with a real line break and must come out with a backslash and an n.
  const struct {
    const char* what;
    std::string line;
    const char* expected;
  } cases[] = {
      {"an archive that can't be read",
       archive_failure_line("./Downloads/a.zip", "no end record"),
       "Error reading archive './Downloads/a.zip': no end record"},
      {"a member that can't be unpacked",
       member_failure_line("setup.exe", "./Downloads/a.zip", "ZIP bad CRC: 0x1 should be 0x2"),
       "Error extracting 'setup.exe' from './Downloads/a.zip': ZIP bad CRC: 0x1 should be 0x2"},
      {"a member's name with a line break",
       member_failure_line("a\nb.txt", "a.zip", "it is encrypted"),
       "Error extracting 'a\\nb.txt' from 'a.zip': it is encrypted"},
      {"members saved without the mark",
       unmarked_members_line("a.zip", "the volume keeps no named streams"),
       "Files unpacked from 'a.zip' were saved without the mark of the internet: the volume "
       "keeps no named streams"},
      {"an old copy still in use",
       member_old_copy_line("setup.exe", "a.zip", ".kalvora-12-345-1.old"),
       "The old copy of 'setup.exe' from 'a.zip' is still in use and stays as "
       "'.kalvora-12-345-1.old' until a later run removes it"},
  };
  // A mismatch doesn't stop the loop, so one run reports every differing line.
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.what;
}

}  // namespace
}  // namespace kalvora
