#include "download/zip/member_plan.h"

#include "download/zip/zip_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace kalvora {
namespace {

// The plan's place as one text: parts joined by "/", a folder with a
// trailing "/"; empty for no place at all.
std::string place_of(const member_plan& plan) {
  if (plan.path.parts.empty()) return "";
  std::string place;
  for (const std::string& part : plan.path.parts) place += (place.empty() ? "" : "/") + part;
  return plan.path.is_folder ? place + "/" : place;
}

constexpr std::uint16_t utf8 = zip::utf8_name_flag;
constexpr std::uint16_t deflate = zip::deflate_method;
const std::string encrypted = "it is encrypted, and encrypted members are not unpacked";
const std::string nothing_left = "nothing is left of its path";
const std::string device = "the name is a Windows device name";

// "Version made by" for each system, the high byte; the low byte is the
// format's version, 2.0 here.
constexpr std::uint16_t made_on(unsigned system) {
  return static_cast<std::uint16_t>(system << 8 | zip::version_deflate);
}
constexpr std::uint16_t ms_dos = made_on(0);
constexpr std::uint16_t os2_hpfs = made_on(6);
constexpr std::uint16_t unix_system = made_on(3);
constexpr std::uint16_t macintosh = made_on(7);
constexpr std::uint16_t windows_ntfs = made_on(10);
constexpr std::uint16_t vfat = made_on(14);
// MS-DOS attributes: directory, archive, read-only.
constexpr std::uint32_t dos_directory = 0x10;
constexpr std::uint32_t dos_archive = 0x20;
constexpr std::uint32_t dos_read_only = 0x01;

// Each stored name, with its flags, method, made-by system, attributes and
// size, gives a place under the folder or a refusal, never both.
TEST(MemberPlan, NameFlagsAndMethodGiveAPlaceOrARefusal) {
  static const struct {
    const char* what;
    std::string stored;
    std::uint16_t flags;
    std::uint16_t method;
    std::string place;
    std::string refusal;
    std::string shown;
    std::uint16_t made_by = zip::version_deflate;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
  } cases[] = {
      {"a plain name", "readme.txt", 0, deflate, "readme.txt", "", "readme.txt"},
      {"climbing out", "../../etc/passwd", 0, deflate, "etc/passwd", "", ""},
      {"climbing out midway", "a/../../b.txt", 0, deflate, "a/b.txt", "", ""},
      {"a leading separator", "/usr/bin/x", 0, deflate, "usr/bin/x", "", ""},
      {"a drive letter and root", "C:\\Windows\\x.dll", 0, deflate, "Windows/x.dll", "", ""},
      {"a drive letter alone", "d:x.txt", 0, deflate, "x.txt", "", ""},
      {"a share prefix", "\\\\server\\share\\x.txt", 0, deflate, "x.txt", "", ""},
      {"a share prefix with slashes", "//server/share/in/", 0, deflate, "in/", "", ""},
      {"three leading separators are no share", "///x.txt", 0, deflate, "x.txt", "", ""},
      {"a colon past the start", "sub/C:/i.txt", 0, deflate, "sub/C_/i.txt", "", ""},
      {"the seven characters Windows refuses", "ab:c<d>e|f\"g?h*i", 0, deflate,
       "ab_c_d_e_f_g_h_i", "", ""},
      {"trailing dots and blanks", "dir. ./name. . ", 0, deflate, "dir/name", "", ""},
      {"a part of dots only", "dots/.../k.txt", 0, deflate, "dots/k.txt", "", ""},
      {"a folder", "folder/", 0, deflate, "folder/", "", ""},
      {"a folder with a backslash", "back\\slash\\", 0, deflate, "back/slash/", "", ""},
      {"leading blanks stay", " lead/ m.txt", 0, deflate, " lead/ m.txt", "", ""},
      {"code page 437 without bit 11", "\x81" "ber \x9c.txt", 0, deflate, "über £.txt", "",
       "über £.txt"},
      {"UTF-8 with bit 11", "na\xc3\xafve.txt", utf8, deflate, "naïve.txt", "", "naïve.txt"},
      {"an empty name", "", 0, deflate, "", nothing_left, ""},
      {"only climbing", "../.", 0, deflate, "", nothing_left, "../."},
      {"only dots and blanks", ". . ./", 0, deflate, "", nothing_left, ". . ./"},
      {"a bare share", "\\\\server\\share\\", 0, deflate, "", nothing_left, ""},
      {"a device name", "CON", 0, deflate, "CON", device, "CON"},
      {"a device name with an extension, deeper", "docs/nul.txt", 0, deflate, "docs/nul.txt",
       device, ""},
      {"a control character", "tab\there", 0, deflate, "tab\there",
       "the name holds the control character 9", ""},
      {"a short name's shape", "SETUP~1.EXE", 0, deflate, "SETUP~1.EXE",
       "the name has the shape of a Windows short name, which can stand for another file", ""},
      {"bit 11 on bytes that are not UTF-8", "\xff.txt", utf8, deflate, "",
       "its name is flagged as UTF-8 but is not", "\xEF\xBF\xBD.txt"},
      {"traditional encryption", "secret.txt", zip::encrypted_flag, deflate, "secret.txt",
       encrypted, ""},
      {"strong encryption", "secret.txt", zip::strong_encryption_flag, deflate, "secret.txt",
       encrypted, ""},
      {"AES encryption", "secret.txt", 0, zip::aes_method, "secret.txt", encrypted, ""},
      {"a name refusal before encryption", "CON", zip::encrypted_flag, deflate, "CON", device, ""},
      // Old packers on the MS-DOS family marked a folder by its attributes
      // alone; elsewhere the low byte means nothing, and a member with data
      // is a file whatever its attributes say.
      {"an MS-DOS folder without a separator", "OLD", 0, zip::stored_method, "OLD/", "", "",
       ms_dos, dos_directory},
      {"an OS/2 folder without a separator", "OLD", 0, zip::stored_method, "OLD/", "", "",
       os2_hpfs, dos_directory},
      {"an NTFS folder without a separator", "Program Files\\App", 0, zip::stored_method,
       "Program Files/App/", "", "", windows_ntfs, dos_directory | dos_archive},
      {"a VFAT folder without a separator", "OLD", 0, zip::stored_method, "OLD/", "", "", vfat,
       dos_directory | dos_read_only},
      {"a marked folder with a separator", "OLD/", 0, zip::stored_method, "OLD/", "", "", ms_dos,
       dos_directory},
      {"a marked folder that is a device name", "AUX", 0, zip::stored_method, "AUX/", device, "",
       ms_dos, dos_directory},
      {"an MS-DOS file", "OLD", 0, zip::stored_method, "OLD", "", "", ms_dos, dos_archive},
      {"the directory bit on a member with data", "OLD", 0, zip::stored_method, "OLD", "", "",
       ms_dos, dos_directory, 5},
      {"the directory bit from Unix", "OLD", 0, zip::stored_method, "OLD", "", "", unix_system,
       dos_directory},
      {"the directory bit from a Macintosh", "OLD", 0, zip::stored_method, "OLD", "", "",
       macintosh, dos_directory},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.what);
    directory_entry entry;
    entry.name = test_case.stored;
    entry.made_by = test_case.made_by;
    entry.flags = test_case.flags;
    entry.method = test_case.method;
    entry.uncompressed_size = test_case.size;
    entry.external_attributes = test_case.attributes;
    const member_plan plan = plan_member(entry);
    EXPECT_EQ(place_of(plan), test_case.place);
    EXPECT_EQ(plan.refusal.value_or(""), test_case.refusal);
    if (!test_case.shown.empty()) {
      EXPECT_EQ(plan.shown_name, test_case.shown);
    }
  }
}

}  // namespace
}  // namespace kalvora
