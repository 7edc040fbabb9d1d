#include "download/zip/zip_extraction.h"

#include "download/zip/byte_source.h"
#include "download/zip/central_directory.h"
#include "download/zip/member_data.h"
#include "download/zip/member_failure.h"
#include "download/zip/member_plan.h"
#include "download/zip/member_spans.h"
#include "download/zip/unpack_messages.h"
#include "download/zip/zip_format.h"
#include "platform/files/folders_below.h"
#include "platform/files/origin_mark.h"
#include "platform/files/path_kind.h"
#include "platform/files/what_stands.h"
#include "platform/placing/file_update.h"
#include "platform/text/ascii_case.h"
#include "platform/text/file_names.h"
#include "platform/text/system_message.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kalvora {
namespace {

// The observer asked to stop: the unpacking ends quietly where it stands.
struct unpacking_stopped {};

std::uint64_t unpacking_budget(std::uint64_t archive_size) {
  const std::uint64_t most = ~std::uint64_t{0};
  return std::max(unpacked_bytes_floor,
                  archive_size <= most / unpacked_bytes_per_archive_byte
                      ? archive_size * unpacked_bytes_per_archive_byte
                      : most);
}

// Windows, where the members land, takes names that differ only in the
// case of their letters for one file, and old MS-DOS packers wrote a local
// header's name in capitals; beyond ASCII the case rules are the volume's
// own, so such a difference still counts as another file.
bool same_place(const member_path& one, const member_path& other) {
  return one.is_folder == other.is_folder &&
         std::equal(one.parts.begin(), one.parts.end(), other.parts.begin(), other.parts.end(),
                    [](const std::string& a, const std::string& b) {
                      return platform::equal_ignoring_ascii_case(a, b);
                    });
}

class zip_extraction {
 public:
  zip_extraction(const std::filesystem::path& archive_path,
                 const std::filesystem::path& folder, const pinned_names& pinned,
                 const std::function<void(std::string_view)>& report,
                 const unpacking_observer& keep_going, const platform::system_calls& system)
      : archive_path_(archive_path),
        archive_name_(platform::utf8_from_path(archive_path)),
        folder_(folder),
        pinned_(pinned),
        report_(report),
        keep_going_(keep_going),
        system_(system),
        folders_(folder) {}

  // Returns the summary once every member is extracted or reported.
  extraction_summary run() {
    const std::vector<directory_entry> entries = open_archive();
    check_room(entries);
    summary_.listed = entries.size();
    for (const directory_entry& entry : entries) {
      ask_to_keep_going();
      extract_or_report(entry);
    }
    report_unmarked();
    return summary_;
  }

  // One line for the whole archive, not one per member, when its members
  // could not carry the archive's mark of the internet.
  void report_unmarked() {
    if (!unmarked_because_) return;
    report_(unmarked_members_line(archive_name_, *unmarked_because_));
    unmarked_because_.reset();
  }

  // The summary so far, for an extraction that was stopped.
  const extraction_summary& summary() const { return summary_; }

  // The archive's one line, naming it, for `reason`.
  archive_error archive_failure(const std::string& reason) const {
    return archive_error(archive_failure_line(archive_name_, reason));
  }

 private:
  std::vector<directory_entry> open_archive() {
    std::vector<directory_entry> entries;
    try {
      source_ = open_file_source(archive_path_);
      entries = read_central_directory(*source_);
    } catch (const std::filesystem::filesystem_error& error) {
      throw archive_failure(platform::error_text(error.code()));
    } catch (const directory_error& error) {
      throw archive_failure(error.what());
    }
    origin_ = platform::read_origin_mark(archive_path_);
    unpacked_bytes_left_ = unpacking_budget(source_->size());
    return entries;
  }

  // An archive whose files can't all fit is refused before its first member
  // is written, rather than leaving a program's tree half unpacked. The
  // files count as the directory declares them, less those that the budget
  // will refuse, less those in a pinned file's place and less the files they
  // replace. A link's target is not replaced, nor is a file behind a link on
  // the way, so neither frees room.
  void check_room(const std::vector<directory_entry>& entries) {
    std::uint64_t budget = unpacked_bytes_left_;
    std::uint64_t declared = 0;
    std::vector<std::filesystem::path> targets;
    for (const directory_entry& entry : entries) {
      const member_plan plan = plan_member(entry);
      if (plan.refusal || plan.path.is_folder || entry.uncompressed_size > budget) continue;
      std::filesystem::path target = place_in({}, plan.path);
      if (pinned_place(plan.path, folder_ / target)) continue;
      budget -= entry.uncompressed_size;
      declared += entry.uncompressed_size;
      targets.push_back(std::move(target));
    }
    if (declared == 0) return;
    const std::optional<std::uint64_t> free = system_.free_space(folder_);
    if (!free || *free >= declared) return;
    std::uint64_t replaced = 0;
    std::set<std::filesystem::path> counted;
    for (const std::filesystem::path& target : targets) {
      if (!counted.insert(target).second || !folders_.stands(target.parent_path())) continue;
      std::error_code unknown;
      replaced += platform::what_stands_at(folder_ / target, unknown).size;
    }
    const std::uint64_t needed = declared - std::min(declared, replaced);
    if (*free < needed) throw archive_error(archive_room_line(archive_name_, needed, *free));
  }

  void extract_or_report(const directory_entry& entry) {
    const member_plan plan = plan_member(entry);
    try {
      if (plan.refusal) throw member_failure{*plan.refusal};
      extract(entry, plan.path);
      ++summary_.extracted;
    } catch (const member_failure& failure) {
      report_(member_line(plan.shown_name, failure.reason));
    } catch (const std::filesystem::filesystem_error& error) {
      report_(member_line(plan.shown_name, platform::error_text(error.code())));
    }
  }

  std::string member_line(const std::string& name, const std::string& reason) const {
    return member_failure_line(name, archive_name_, reason);
  }

  void extract(const directory_entry& entry, const member_path& path) {
    const std::uint64_t data_offset = check_local_header(entry, path);
    if (!spans_.take(entry.local_header_offset, data_offset + entry.compressed_size))
      throw member_failure{"its data overlaps that of a member listed before it"};
    if (path.is_folder) {
      make_folder(path);
      return;
    }
    if (const std::string* pinned = pinned_place(path, place_in(folder_, path)))
      throw member_failure{"it would take the place of '" + *pinned +
                           "', which a link of this run pins to its SHA-256"};
    write_file(entry, data_offset, path);
  }

  // The pinned name whose file the member at `path`, placed at `target`,
  // would replace, if any. Windows takes names that differ only in the case
  // of ASCII letters for one file, on any volume; another spelling of the
  // same file (its short name, a letter case beyond ASCII that the volume
  // folds) shows in the identity of the two, where both exist.
  const std::string* pinned_place(const member_path& path,
                                  const std::filesystem::path& target) const {
    for (const std::string& name : pinned_) {
      if (path.parts.size() == 1 && platform::equal_ignoring_ascii_case(path.parts.front(), name))
        return &name;
      std::error_code unknown;
      if (platform::same_file(target, folder_ / platform::path_from_utf8(name), unknown))
        return &name;
    }
    return nullptr;
  }

  // Returns where the member's data begins. The local header must be there
  // and name the same file as the directory, for a hand-made archive could
  // list "readme.txt" and carry "setup1.exe".
  std::uint64_t check_local_header(const directory_entry& entry, const member_path& path) {
    const std::optional<std::string> header =
        source_->read_string(entry.local_header_offset, zip::local_header_size);
    if (!header || zip::read_u32(*header, 0) != zip::local_header_signature)
      throw member_failure{"its local header is missing or damaged"};
    const std::uint16_t flags = zip::read_u16(*header, 6);
    const std::size_t name_length = zip::read_u16(*header, 26);
    const std::uint16_t method = zip::read_u16(*header, 8);
    const std::size_t extra_length = zip::read_u16(*header, 28);
    if (is_encrypted(flags, method))
      throw member_failure{"it is encrypted, and encrypted members are not unpacked"};
    const std::optional<std::string> local_name =
        source_->read_string(entry.local_header_offset + zip::local_header_size, name_length);
    if (!local_name) throw member_failure{"its local header is missing or damaged"};
    if (*local_name != entry.name) {
      // Only the place counts: the local header may spell it otherwise, in
      // other separators or another letter case. It holds no attributes, so
      // the directory's say whether it is a folder.
      directory_entry local_entry = entry;
      local_entry.name = *local_name;
      local_entry.flags = flags;
      local_entry.method = method;
      const member_plan local = plan_member(local_entry);
      if (!same_place(local.path, path))
        throw member_failure{"its local header names another file, '" + local.shown_name + "'"};
    }
    const std::uint64_t data_offset =
        entry.local_header_offset + zip::local_header_size + name_length + extra_length;
    if (data_offset > source_->size() || entry.compressed_size > source_->size() - data_offset)
      throw member_failure{"its data runs past the end of the archive"};
    return data_offset;
  }

  void make_folder(const member_path& path) {
    make_folders(place_in({}, path), /*is_member=*/true);
  }

  void take_from_budget(std::uint64_t size) {
    if (size > unpacked_bytes_left_)
      throw member_failure{"it declares " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(unpacked_bytes_left_) +
                           " bytes left of what this archive may unpack to"};
    unpacked_bytes_left_ -= size;
  }

  // A file that already holds the member's bytes is left as it stands: no
  // temporary file, sync or rename, and a program that runs from it doesn't
  // make it "in use". Every byte is compared, for a CRC-32 alone can match
  // another file. A member that turns out to differ is unpacked again from
  // its first byte into the staged file, so that nothing read from the file
  // in place, which another program might have written meanwhile, is placed.
  void write_file(const directory_entry& entry, std::uint64_t data_offset,
                  const member_path& path) {
    take_from_budget(entry.uncompressed_size);
    const std::filesystem::path target = place_in(folder_, path);
    const bool replaces = make_room(path, target);
    platform::file_update file(target, target.parent_path(), entry.uncompressed_size, system_, {},
                               platform::equal_part::given_again);
    const auto unpack = [&] {
      unpack_member_data(*source_, data_offset, entry, buffers_,
                         [&](const char* data, std::size_t size) {
                           file.write(data, size);
                           ask_to_keep_going();
                         });
    };
    bool unchanged = false;
    try {
      unpack();
      unchanged = file.unchanged();
    } catch (const platform::bytes_to_give_again&) {
      unpack();
      unchanged = file.unchanged();
    }
    if (unchanged) {
      keep_mark(target);
      return;
    }
    platform::staged_file& staged = file.staged();
    // An earlier file would be lost to a power cut right after the move
    // unless the bytes that replace it are on the disk first; a member
    // where nothing stood risks nothing and skips the wait.
    staged.close(/*durable=*/replaces);
    // A volume without marks (a FAT stick, a share) still takes the members,
    // as it takes a browser's downloads; the archive's line says so.
    if (origin_) note_unmarked(system_.mark_file(staged.temporary_path(), *origin_));
    if (const auto old_copy = staged.move_into_place())
      report_(member_old_copy_line(platform::utf8_from_path(target.filename()), archive_name_,
                                   platform::utf8_from_path(old_copy->filename())));
  }

  // An unchanged file carries the archive's mark as a written one would.
  void keep_mark(const std::filesystem::path& target) {
    if (origin_) note_unmarked(platform::keep_marked(target, *origin_, system_));
  }

  void note_unmarked(std::optional<std::string> reason) {
    if (reason && !unmarked_because_) unmarked_because_ = std::move(reason);
  }

  // Makes the folders that the member's file needs, and refuses the places
  // that a file can't take. The place is checked once, before the data. A
  // link in the place is replaced itself, as rename() replaces one, and its
  // target is neither the archive nor anything the member touches. Returns
  // whether something stands in the place already.
  bool make_room(const member_path& path, const std::filesystem::path& target) {
    make_folders(place_in({}, path).parent_path(), /*is_member=*/false);
    std::error_code unknown;
    const platform::standing_kind place = platform::what_stands_at(target, unknown).kind;
    if (unknown) throw std::filesystem::filesystem_error("cannot read the place", target, unknown);
    if (place == platform::standing_kind::folder)
      throw member_failure{"a folder of that name is in the way"};
    // Windows can't replace the archive while it is open, and elsewhere the
    // archive would be gone from the folder afterwards.
    if (place == platform::standing_kind::file && platform::same_file(target, archive_path_, unknown))
      throw member_failure{"it would replace the archive itself"};
    return place != platform::standing_kind::nothing;
  }

  // Makes the folder `relative` below the extraction folder, through no
  // link: a link on the way, or in the place of a folder member itself, is
  // refused rather than followed, as bsdtar refuses it.
  void make_folders(const std::filesystem::path& relative, bool is_member) {
    std::error_code error;
    const std::optional<platform::folder_in_the_way> obstacle = folders_.make(relative, error);
    if (error)
      throw std::filesystem::filesystem_error("cannot create the folder", folder_ / relative, error);
    if (!obstacle) return;
    const std::string part = platform::utf8_from_path(obstacle->part.generic_u8string());
    if (obstacle->kind == platform::standing_kind::link)
      throw member_failure{"its folder '" + part + "' is a link, which unpacking never follows"};
    if (is_member && obstacle->part == relative)
      throw member_failure{"a file of that name is in the way"};
    throw member_failure{"the file '" + part + "' is in the way of its folder"};
  }

  void ask_to_keep_going() const {
    if (keep_going_ && !keep_going_()) throw unpacking_stopped{};
  }

  const std::filesystem::path& archive_path_;
  const std::string archive_name_;
  const std::filesystem::path& folder_;
  const pinned_names& pinned_;
  const std::function<void(std::string_view)>& report_;
  const unpacking_observer& keep_going_;
  const platform::system_calls& system_;
  std::unique_ptr<byte_source> source_;
  std::optional<platform::origin_mark> origin_;
  std::optional<std::string> unmarked_because_;
  member_spans spans_;
  // The folders made or found on the way to the members, none a link.
  platform::folders_below folders_;
  member_buffers buffers_;
  std::uint64_t unpacked_bytes_left_ = 0;
  extraction_summary summary_;
};

}  // namespace

extraction_summary extract_zip(const std::filesystem::path& archive,
                               const std::filesystem::path& folder, const pinned_names& pinned,
                               const std::function<void(std::string_view)>& report,
                               const unpacking_observer& keep_going,
                               const platform::system_calls& system) {
  zip_extraction extraction(archive, folder, pinned, report, keep_going, system);
  try {
    return extraction.run();
  } catch (const unpacking_stopped&) {
    extraction.report_unmarked();
    return extraction.summary();
  } catch (const archive_error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw extraction.archive_failure("there is not enough memory to unpack it");
  } catch (const std::exception& error) {
    throw extraction.archive_failure(error.what());
  }
}

}  // namespace kalvora
