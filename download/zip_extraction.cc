#include "download/zip_extraction.h"

#include "download/central_directory.h"
#include "download/member_path.h"
#include "platform/staged_file.h"
#include "platform/platform.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <locale.h>
#endif

namespace kalvora {
namespace {

using archive_reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// Members are copied in blocks of this size; no member is held whole.
constexpr std::size_t block_size = 64 * 1024;

// libarchive converts member names into the charset of the calling thread's
// locale, and the "C" locale can't hold non-ASCII names; the names are read
// under a UTF-8 locale instead. Windows takes the wide-character names.
class utf8_names_scope {
 public:
#ifdef _WIN32
  utf8_names_scope() = default;
#else
  utf8_names_scope()
      : utf8_(newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))),
        previous_(utf8_ ? uselocale(utf8_) : nullptr) {}
  ~utf8_names_scope() {
    if (!utf8_) return;
    uselocale(previous_);
    freelocale(utf8_);
  }

 private:
  locale_t utf8_;
  locale_t previous_;
#endif
  utf8_names_scope(const utf8_names_scope&) = delete;
  utf8_names_scope& operator=(const utf8_names_scope&) = delete;
};

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

std::string reason_of(archive* reader) {
  const char* text = archive_error_string(reader);
  return one_line(text ? text : "unknown error");
}

// Returns the member's name as UTF-8; empty when libarchive could not
// convert it (bytes that are not UTF-8 under bit 11), for it keeps none of
// the stored bytes then.
std::string name_of(archive_entry* entry) {
#ifdef _WIN32
  if (const wchar_t* name = archive_entry_pathname_w(entry))
    return platform::utf8_from_path(std::filesystem::path(name));
#else
  if (const char* name = archive_entry_pathname_utf8(entry)) return name;
#endif
  return std::string();
}

// The observer asked to stop: the unpacking ends quietly where it stands.
struct unpacking_stopped {};

// A member that can't be extracted; the archive reads on.
struct member_failure {
  std::string reason;
};

// The seekable reader visits members by ascending local-header offset, once
// per offset, not in central-directory order. Returns the directory position
// of each member in the order the reader visits them.
std::vector<std::size_t> reading_order(const std::vector<std::uint64_t>& offsets) {
  std::vector<std::size_t> order(offsets.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&offsets](std::size_t left, std::size_t right) {
    return offsets[left] < offsets[right];
  });
  order.erase(std::unique(order.begin(), order.end(),
                          [&offsets](std::size_t left, std::size_t right) {
                            return offsets[left] == offsets[right];
                          }),
              order.end());
  return order;
}

// A member read from the archive, on its way to its place in the folder.
struct prepared_member {
  std::string name;
  std::optional<std::string> failure;
  bool is_folder = false;
  std::filesystem::path target;
  std::unique_ptr<staged_file> data;
};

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
        keep_going_(keep_going),
        reader_(archive_read_new(), archive_read_free),
        block_(block_size) {}

  void run() {
    archive* reader = reader_.get();
    if (!reader) throw archive_failure("out of memory");
    if (archive_read_support_format_zip_seekable(reader) != ARCHIVE_OK)
      throw archive_failure(reason_of(reader));
    // Without bit 11 a ZIP name is in code page 437, whatever the system's.
    if (archive_read_set_format_option(reader, "zip", "hdrcharset", "CP437") != ARCHIVE_OK)
      throw archive_failure(reason_of(reader));
#ifdef _WIN32
    const int opened = archive_read_open_filename_w(reader, archive_path_.c_str(), block_size);
#else
    const int opened = archive_read_open_filename(reader, archive_path_.c_str(), block_size);
#endif
    if (opened != ARCHIVE_OK) throw archive_failure(reason_of(reader));
    origin_ = platform::read_origin(archive_path_);
    if (const auto offsets = central_directory_offsets(archive_path_)) {
      positions_ = reading_order(*offsets);
      turns_ = positions_;
      std::sort(turns_.begin(), turns_.end());
    }

    for (std::size_t visited = 0;; ++visited) {
      ask_to_keep_going();
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(reader, &entry);
      if (status == ARCHIVE_EOF) break;
      const std::size_t position =
          visited < positions_.size() ? positions_[visited] : positions_.size() + visited;
      if (status == ARCHIVE_FATAL) stop_at(position, archive_failure(reason_of(reader)));
      prepared_member member;
      member.name = entry ? name_of(entry) : std::string();
      if (status != ARCHIVE_OK) {
        // A warning here is a name that can't be converted or local and
        // central headers that disagree: the member is not trusted.
        member.failure = reason_of(reader);
      }
      try {
        if (is_its_turn(position)) {
          if (!member.failure) prepare(entry, member, /*in_place=*/true);
          finish(member);
          ++next_turn_;
          finish_waiting_turns();
        } else {
          if (!member.failure) prepare(entry, member, /*in_place=*/false);
          waiting_.emplace(position, std::move(member));
        }
      } catch (const archive_error& fatal) {
        stop_at(position, fatal);
      }
    }
    for (auto& [position, member] : waiting_) finish(member);
  }

 private:
  archive_error archive_failure(const std::string& reason) const {
    return archive_error("Error reading archive '" + archive_name_ + "': " + reason);
  }

  std::string member_line(const std::string& name, const std::string& reason) const {
    return "Error extracting '" + name + "' from '" + archive_name_ + "': " + reason;
  }

  bool is_its_turn(std::size_t position) const {
    return turns_.empty() || (next_turn_ < turns_.size() && turns_[next_turn_] == position);
  }

  void finish_waiting_turns() {
    while (next_turn_ < turns_.size()) {
      const auto waiting = waiting_.find(turns_[next_turn_]);
      if (waiting == waiting_.end()) return;
      finish(waiting->second);
      waiting_.erase(waiting);
      ++next_turn_;
    }
  }

  // The archive can't be read past `position`: the members listed before it
  // that were read already still come out, the others are dropped.
  [[noreturn]] void stop_at(std::size_t position, const archive_error& error) {
    for (auto& [waiting_position, member] : waiting_)
      if (waiting_position < position) finish(member);
    throw error;
  }

  // Reads the member's data into a temporary file: beside its target when it
  // is the member's turn, so the folders it needs are made now, else in the
  // extraction folder until the members listed before it are done.
  void prepare(archive_entry* entry, prepared_member& member, bool in_place) {
    try {
      const member_path path = member_path_of(member.name);
      if (path.parts.empty()) throw member_failure{"nothing is left of its path"};
      if (path.problem) throw member_failure{*path.problem};
      member.is_folder = path.is_folder;
      member.target = folder_;
      for (const std::string& part : path.parts) member.target /= platform::path_from_utf8(part);
      if (member.is_folder) return;
      if (in_place) make_room(member);
      member.data = std::make_unique<staged_file>(
          member.target, in_place ? member.target.parent_path() : folder_);
      if (archive_entry_filetype(entry) == AE_IFLNK) {
        // libarchive hands a link's stored bytes over as its target; they are
        // written as the file's content, so no link ever points out of the
        // folder for a later member to write through.
        const char* link = archive_entry_symlink_utf8(entry);
        if (!link) throw member_failure{"its link target can't be read"};
        member.data->write(link, std::char_traits<char>::length(link));
      } else {
        copy_data(*member.data, member.name);
      }
      member.data->close();
      if (origin_ && !platform::write_origin_mark(member.data->temporary_path(), *origin_))
        throw member_failure{"the file can't be marked as downloaded from the internet"};
    } catch (const member_failure& failure) {
      member.failure = failure.reason;
    } catch (const std::filesystem::filesystem_error& error) {
      member.failure = one_line(error.code().message());
    }
    if (member.failure) member.data.reset();
  }

  // Makes the folders that the member's file needs, and refuses the places
  // that a file can't take.
  void make_room(const prepared_member& member) const {
    std::filesystem::create_directories(member.target.parent_path());
    if (std::filesystem::is_directory(member.target))
      throw member_failure{"a folder of that name is in the way"};
    // Windows can't replace the archive while it is open, and elsewhere the
    // archive would be gone from the folder afterwards.
    std::error_code not_the_same;
    if (std::filesystem::equivalent(member.target, archive_path_, not_the_same))
      throw member_failure{"it would replace the archive itself"};
  }

  // Puts a prepared member in its place, or reports why it can't be.
  void finish(prepared_member& member) {
    try {
      if (member.failure) throw member_failure{*member.failure};
      if (member.is_folder) {
        std::filesystem::create_directories(member.target);
        if (!std::filesystem::is_directory(member.target))
          throw member_failure{"a file of that name is in the way"};
        return;
      }
      make_room(member);
      member.data->move_into_place();
    } catch (const member_failure& failure) {
      report_(member_line(member.name, failure.reason));
    } catch (const std::filesystem::filesystem_error& error) {
      report_(member_line(member.name, one_line(error.code().message())));
    }
    member.data.reset();
  }

  // The CRC-32 is checked by libarchive when the data ends, so a mismatch
  // shows up as a warning on the last read.
  void copy_data(staged_file& file, const std::string& name) {
    archive* reader = reader_.get();
    for (;;) {
      const la_ssize_t size = archive_read_data(reader, block_.data(), block_.size());
      if (size == 0) return;
      if (size == ARCHIVE_FATAL) throw archive_error(member_line(name, reason_of(reader)));
      if (size < 0) throw member_failure{reason_of(reader)};
      file.write(block_.data(), static_cast<std::size_t>(size));
      ask_to_keep_going();
    }
  }

  void ask_to_keep_going() const {
    if (keep_going_ && !keep_going_()) throw unpacking_stopped{};
  }

  const std::filesystem::path& archive_path_;
  const std::string archive_name_;
  const std::filesystem::path& folder_;
  const member_problem_reporter& report_;
  const unpacking_observer& keep_going_;
  archive_reader reader_;
  std::vector<char> block_;
  std::optional<platform::origin_mark> origin_;
  // Central-directory position of each member in reading order, and the
  // same positions sorted: the order in which members take their place.
  std::vector<std::size_t> positions_;
  std::vector<std::size_t> turns_;
  std::size_t next_turn_ = 0;
  // Members read before their turn, by central-directory position.
  std::map<std::size_t, prepared_member> waiting_;
};

}  // namespace

void extract_zip(const std::filesystem::path& archive,
                 const std::filesystem::path& folder,
                 const member_problem_reporter& report,
                 const unpacking_observer& keep_going) {
  // Windows has no locale to switch, so the scope is empty there.
  [[maybe_unused]] utf8_names_scope names;
  try {
    zip_extraction(archive, folder, report, keep_going).run();
  } catch (const unpacking_stopped&) {
  }
}

}  // namespace kalvora
