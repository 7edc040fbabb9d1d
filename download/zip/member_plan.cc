#include "download/zip/member_plan.h"

#include "download/zip/code_page_437.h"
#include "download/zip/zip_format.h"
#include "platform/text/text_encoding.h"

namespace kalvora {
namespace {

bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const platform::utf8_sequence sequence = platform::read_utf8_sequence(text);
    if (sequence.length == 0) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

// A Unicode-path extra field has no say: the flag that stands beside the
// name is the one that every unpacker reads alike.
std::optional<std::string> decoded_name(std::string_view bytes, std::uint16_t flags) {
  if (!(flags & zip::utf8_name_flag)) return utf8_from_code_page_437(bytes);
  if (!is_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string shown_name(std::string_view bytes) {
  std::string shown;
  while (!bytes.empty()) {
    const platform::utf8_sequence sequence = platform::read_utf8_sequence(bytes);
    const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
    shown += sequence.length == 0 ? std::string_view("\xEF\xBF\xBD") : bytes.substr(0, length);
    bytes.remove_prefix(length);
  }
  return shown;
}

// MS-DOS, OS/2 (HPFS), Windows NT (NTFS) and VFAT keep the MS-DOS attributes
// in the low byte. Their old packers wrote a folder as an empty member with
// the directory bit and no trailing separator, and unzip, libarchive and
// Python unpack it as a folder; as a file it would refuse every member
// inside it.
bool is_marked_folder(const directory_entry& entry) {
  constexpr std::uint32_t dos_directory_bit = 0x10;
  const unsigned system = entry.made_by >> 8;
  const bool keeps_dos_attributes = system == 0 || system == 6 || system == 10 || system == 14;
  return keeps_dos_attributes && (entry.external_attributes & dos_directory_bit) &&
         entry.uncompressed_size == 0;
}

}  // namespace

bool is_encrypted(std::uint16_t flags, std::uint16_t method) {
  return (flags & (zip::encrypted_flag | zip::strong_encryption_flag)) ||
         method == zip::aes_method;
}

member_plan plan_member(const directory_entry& entry) {
  std::optional<std::string> decoded = decoded_name(entry.name, entry.flags);
  if (!decoded)
    return {shown_name(entry.name), {}, "its name is flagged as UTF-8 but is not"};
  member_plan plan;
  plan.path = member_path_of(*decoded);
  if (is_marked_folder(entry)) plan.path.is_folder = true;
  plan.shown_name = std::move(*decoded);
  if (plan.path.parts.empty())
    plan.refusal = "nothing is left of its path";
  else if (plan.path.problem)
    plan.refusal = plan.path.problem;
  else if (is_encrypted(entry.flags, entry.method))
    plan.refusal = "it is encrypted, and encrypted members are not unpacked";
  return plan;
}

}  // namespace kalvora
