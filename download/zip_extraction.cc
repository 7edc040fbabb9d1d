/*
 * Unpacks one ZIP archive: the central directory gives the list of members, and each is checked,
 * decoded and written in that order. Checks on name, encryption, local header, overlap and
 * declared size all come before the first byte is written, and a file takes its final name as the
 * last step. A failure of one member becomes a reported line and the loop goes on, while a
 * directory that can't be read ends the run with archive_error. The byte budget, the ranges
 * already claimed and the counts are shared by all members, so the result for one can depend on
 * those before it.
 */
#include "download/zip_extraction.h"

#include "download/byte_source.h"
#include "download/central_directory.h"
#include "download/code_page_437.h"
#include "download/little_endian.h"
#include "download/member_data.h"
#include "download/member_path.h"
#include "download/member_spans.h"
#include "platform/console.h"
#include "platform/file_names.h"
#include "platform/origin_mark.h"
#include "platform/text_encoding.h"
#include "platform/staged_file.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace kalvora {
namespace {

// Stands in the file as the bytes 50 4B 03 04, since ZIP numbers are little-endian.
constexpr std::uint32_t local_header_signature = 0x04034b50;
constexpr std::size_t local_header_size = 30;
constexpr std::uint16_t encrypted_flag = 0x0001;
constexpr std::uint16_t strong_encryption_flag = 0x0040;
constexpr std::uint16_t utf8_name_flag = 0x0800;
constexpr std::uint16_t aes_method = 99;

// An empty text passes. Each well-formed sequence is cut from the front, so the loop ends at the
// first malformed one or when nothing is left.
bool is_utf8(std::string_view text) {
  while (!text.empty()) {
    const platform::utf8_sequence sequence = platform::read_utf8_sequence(text);
    if (sequence.length == 0) return false;
    text.remove_prefix(sequence.length);
  }
  return true;
}

// A name's bytes as UTF-8, by the flag bit 11 that stands beside it; a
// Unicode-path extra field has no say. Returns nothing for bytes flagged as
// UTF-8 that are not.
std::optional<std::string> decoded_name(std::string_view bytes, std::uint16_t flags) {
  // Without the flag every byte string gives a name, so only flagged names can fail to decode.
  if (!(flags & utf8_name_flag)) return utf8_from_code_page_437(bytes);
  if (!is_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

// A name to show in a line when the stored one can't be decoded: its
// well-formed sequences as they are, each other byte as U+FFFD.
std::string shown_name(std::string_view bytes) {
  std::string shown;
  while (!bytes.empty()) {
    const platform::utf8_sequence sequence = platform::read_utf8_sequence(bytes);
    // A malformed sequence has length 0; stepping over one byte keeps the loop moving. The bytes
    // 61 FF 62 give "a", U+FFFD, "b".
    const std::size_t length = sequence.length == 0 ? 1 : sequence.length;
    shown += sequence.length == 0 ? std::string_view("\xEF\xBF\xBD") : bytes.substr(0, length);
    bytes.remove_prefix(length);
  }
  return shown;
}

// Asked of both the directory entry and the local header, because the two carry their own flags
// and method and either may declare the encryption.
bool is_encrypted(std::uint16_t flags, std::uint16_t method) {
  return (flags & (encrypted_flag | strong_encryption_flag)) || method == aes_method;
}

// The observer asked to stop: the unpacking ends quietly where it stands.
struct unpacking_stopped {};

// A member that can't be extracted; the archive reads on.
struct member_failure {
  std::string reason;
};

// Serves a single call of run. It keeps references to the caller's paths and callbacks, so these
// must outlive it.
class zip_extraction {
 public:
  zip_extraction(const std::filesystem::path& archive_path,
                 const std::filesystem::path& folder,
                 const member_problem_reporter& report,
                 const unpacking_observer& keep_going)
      : archive_path_(archive_path),
        archive_name_(platform::utf8_from_path(archive_path)),
        folder_(folder),
        report_(report),
        keep_going_(keep_going) {}

  extraction_summary run() {
    std::vector<directory_entry> entries;
    try {
      source_ = open_file_source(archive_path_);
      entries = read_central_directory(*source_);
    } catch (const std::filesystem::filesystem_error& error) {
      throw archive_failure(error.code().message());
    } catch (const directory_error& error) {
      throw archive_failure(error.what());
    }
    // Read once for the archive and then written to each extracted file; when there is none, files
    // are left unmarked.
    origin_ = platform::read_origin_mark(archive_path_);
    const std::uint64_t size = source_->size();
    const std::uint64_t most = ~std::uint64_t{0};
    // The larger of the floor and the size times the ratio. The division tests for overflow before
    // multiplying, and a product that would not fit becomes the largest 64-bit number. With a
    // floor of 1 GiB and 1032 per byte, an archive of 2,000,000 bytes gets 2,064,000,000, and one
    // of 1,000,000 bytes gets the floor.
    unpacked_bytes_left_ = std::max(unpacked_bytes_floor,
                                    size <= most / unpacked_bytes_per_archive_byte
                                        ? size * unpacked_bytes_per_archive_byte
                                        : most);

    summary_.listed = entries.size();
    for (const directory_entry& entry : entries) {
      // Asked here as well as after each block, so that folders and members without data can't
      // delay a stop.
      ask_to_keep_going();
      // A printable name for failures that come before decoding; extract replaces it with the
      // decoded one.
      std::string name = shown_name(entry.name);
      try {
        extract(entry, name);
        // Reached only when extract returns normally, for folders as well as files.
        ++summary_.extracted;
      } catch (const member_failure& failure) {
        report_(member_line(name, failure.reason));
      } catch (const std::filesystem::filesystem_error& error) {
        report_(member_line(name, error.code().message()));
      }
    }
    return summary_;
  }

  const extraction_summary& summary() const { return summary_; }

 private:
  archive_error archive_failure(const std::string& reason) const {
    // The whole text passes through one_line, as names and reasons may hold line breaks.
    return archive_error(platform::one_line("Error reading archive '" + archive_name_ + "': " + reason));
  }

  std::string member_line(const std::string& name, const std::string& reason) const {
    return platform::one_line("Error extracting '" + name + "' from '" + archive_name_ + "': " + reason);
  }

  void extract(const directory_entry& entry, std::string& name) {
    const std::optional<std::string> decoded = decoded_name(entry.name, entry.flags);
    if (!decoded) throw member_failure{"its name is flagged as UTF-8 but is not"};
    name = *decoded;
    const member_path path = member_path_of(name);
    if (path.parts.empty()) throw member_failure{"nothing is left of its path"};
    if (path.problem) throw member_failure{*path.problem};
    std::filesystem::path target = folder_;
    for (const std::string& part : path.parts) {
      // Windows would open a device for "nul.txt" and refuses control
      // characters, so every system refuses them alike.
      if (const auto problem = platform::windows_file_name_problem(part))
        throw member_failure{*problem};
      target /= platform::path_from_utf8(part);
    }
    if (is_encrypted(entry.flags, entry.method))
      throw member_failure{"it is encrypted, and encrypted members are not unpacked"};

    const std::uint64_t data_offset = check_local_header(entry, path);
    // Claims the range from the local header to the end of the data, for folders too. The sum
    // can't overflow, because check_local_header has kept it within the archive's size.
    if (!spans_.take(entry.local_header_offset, data_offset + entry.compressed_size))
      throw member_failure{"its data overlaps that of a member listed before it"};

    if (path.is_folder) {
      std::filesystem::create_directories(target);
      // Checked separately, since create_directories isn't certain to report a file that already
      // stands at the path.
      if (!std::filesystem::is_directory(target))
        throw member_failure{"a file of that name is in the way"};
      return;
    }
    if (entry.uncompressed_size > unpacked_bytes_left_)
      throw member_failure{"it declares " + std::to_string(entry.uncompressed_size) +
                           " bytes, more than the " + std::to_string(unpacked_bytes_left_) +
                           " bytes left of what this archive may unpack to"};
    // Charged by the declared size before unpacking and not given back on failure. With 1000 bytes
    // left, a member of 600 that turns out damaged still leaves 400, and a later one of 500 is
    // refused. The comparison above keeps this unsigned number from wrapping.
    unpacked_bytes_left_ -= entry.uncompressed_size;

    // Must come before the staged file, which is given the folder made here.
    make_room(target);
    platform::staged_file file(target, target.parent_path());
    try {
      unpack_member_data(*source_, data_offset, entry, read_block_,
                         [&](const char* data, std::size_t size) {
                           file.write(data, size);
                           // The exception for a stop is not a member_data_failure, so it leaves
                           // extract before move_into_place and an earlier file stays.
                           ask_to_keep_going();
                         });
    } catch (const member_data_failure& failure) {
      throw member_failure{failure.reason};
    }
    file.close();
    // Marked under its temporary name, so the file never appears at its target without the mark;
    // if marking fails, the target is left alone.
    if (origin_ && !platform::write_origin_mark(file.temporary_path(), *origin_))
      throw member_failure{"the file can't be marked as downloaded from the internet"};
    file.move_into_place();
  }

  // Returns where the member's data begins. The local header must be there
  // and name the same file as the directory, for a hand-made archive could
  // list "readme.txt" and carry "setup1.exe".
  std::uint64_t check_local_header(const directory_entry& entry, const member_path& path) {
    const std::optional<std::string> header =
        source_->read_string(entry.local_header_offset, local_header_size);
    if (!header || little_endian(*header, 0, 4) != local_header_signature)
      throw member_failure{"its local header is missing or damaged"};
    const std::uint16_t flags = static_cast<std::uint16_t>(little_endian(*header, 6, 2));
    const std::size_t name_length = static_cast<std::size_t>(little_endian(*header, 26, 2));
    const std::size_t extra_length = static_cast<std::size_t>(little_endian(*header, 28, 2));
    // The directory entry was tested in extract; this tests what the local header says of itself.
    if (is_encrypted(flags, static_cast<std::uint16_t>(little_endian(*header, 8, 2))))
      throw member_failure{"it is encrypted, and encrypted members are not unpacked"};
    const std::optional<std::string> local_name =
        source_->read_string(entry.local_header_offset + local_header_size, name_length);
    if (!local_name) throw member_failure{"its local header is missing or damaged"};
    if (*local_name != entry.name) {
      // Differing bytes may still spell the same name, so each is decoded by its own header's
      // flag: 82 in code page 437 and C3 A9 in UTF-8 are both "é". The resulting paths are
      // compared instead.
      const std::optional<std::string> decoded = decoded_name(*local_name, flags);
      const member_path local_path = member_path_of(decoded ? *decoded : std::string());
      if (!decoded || local_path.parts != path.parts || local_path.is_folder != path.is_folder)
        throw member_failure{"its local header names another file, '" +
                             (decoded ? *decoded : shown_name(*local_name)) + "'"};
    }
    // The extra field's length comes from the local header, as it may differ from the directory's.
    // A header at 100 with a name of 10 and an extra field of 28 puts the data at 168.
    const std::uint64_t data_offset =
        entry.local_header_offset + local_header_size + name_length + extra_length;
    // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could
    // overflow with a huge declared size. In an archive of 1000 bytes, data at 168 may take at
    // most 832.
    if (data_offset > source_->size() || entry.compressed_size > source_->size() - data_offset)
      throw member_failure{"its data runs past the end of the archive"};
    return data_offset;
  }

  // Makes the folders that the member's file needs, and refuses the places
  // that a file can't take. Nothing of the extraction's own turns a folder
  // into anything else, so the place is checked once, before the data, and
  // the folder made for one member serves the members after it.
  void make_room(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    // Remembers only the latest folder, and only once it was made, so a failed attempt is tried
    // again for the next member.
    if (folder != made_folder_) {
      std::filesystem::create_directories(folder);
      made_folder_ = folder;
    }
    const std::filesystem::file_status place = std::filesystem::status(target);
    if (std::filesystem::is_directory(place))
      throw member_failure{"a folder of that name is in the way"};
    // Windows can't replace the archive while it is open, and elsewhere the
    // archive would be gone from the folder afterwards.
    std::error_code not_the_same;
    // Compares the files themselves, not the spelling of their paths, so another path to the
    // archive is also caught.
    if (std::filesystem::exists(place) &&
        std::filesystem::equivalent(target, archive_path_, not_the_same))
      throw member_failure{"it would replace the archive itself"};
  }

  void ask_to_keep_going() const {
    // An empty observer means the unpacking is never stopped.
    if (keep_going_ && !keep_going_()) throw unpacking_stopped{};
  }

  const std::filesystem::path& archive_path_;
  const std::string archive_name_;
  const std::filesystem::path& folder_;
  const member_problem_reporter& report_;
  const unpacking_observer& keep_going_;
  std::unique_ptr<byte_source> source_;
  std::optional<platform::origin_mark> origin_;
  member_spans spans_;
  std::filesystem::path made_folder_;
  std::vector<char> read_block_;
  std::uint64_t unpacked_bytes_left_ = 0;
  // Kept as a member so that the counts survive the exception that ends a stopped run.
  extraction_summary summary_;
};

}  // namespace

extraction_summary extract_zip(const std::filesystem::path& archive,
                               const std::filesystem::path& folder,
                               const member_problem_reporter& report,
                               const unpacking_observer& keep_going) {
  zip_extraction extraction(archive, folder, report, keep_going);
  try {
    return extraction.run();
  } catch (const unpacking_stopped&) {
    // Gives the counts so far: if ten members are listed and the stop comes during the fourth
    // after three successes, listed is 10 and extracted is 3. An archive_error isn't caught here
    // and reaches the caller.
    return extraction.summary();
  }
}

}  // namespace kalvora
